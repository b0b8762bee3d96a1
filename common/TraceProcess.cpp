// Process-wide trace form: one formatter, one lock, flag read once at start.
#include "Trace.h"
#include "TraceForm.h"

namespace {

struct ProcessTrace {
    CRITICAL_SECTION lock;
    CWifiLogHelper helper;
    ProcessTrace() { InitializeCriticalSectionAndSpinCount(&lock, 0x80000400); }
    // The lock is never deleted: worker and device-library threads may still trace while
    // the process exits, and entering a deleted section is undefined.
};

ProcessTrace& Instance()
{
    static ProcessTrace* trace = new ProcessTrace;
    return *trace;
}

} // namespace

void WriteTraceLine(bool error, const wchar_t* format, va_list args)
{
    ProcessTrace& t = Instance();
    EnterCriticalSection(&t.lock);
    t.helper.WriteTrace(error, format, args);
    LeaveCriticalSection(&t.lock);
}

void ReadProcessTraceFlag()
{
    ProcessTrace& t = Instance();
    EnterCriticalSection(&t.lock);
    t.helper.ReadTraceFlag();
    LeaveCriticalSection(&t.lock);
}
