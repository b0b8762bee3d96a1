// Per-call trace form for code loaded into another program's process: nothing shared,
// the flag read on every call so a change takes effect at once.
#include "Trace.h"
#include "TraceForm.h"

#include <cstdio>

void WriteTraceLine(bool error, const wchar_t* format, va_list args)
{
    CWifiLogHelper helper;
    helper.ReadTraceFlag();
    helper.WriteTrace(error, format, args);
}

void ReadProcessTraceFlag() {}

void WFDTrace(bool error, const char* format, ...)
{
    if (!error && (LONG)ReadTraceFlags().corvix < 1) return;

    enum { Bytes = 4096 };
    char narrow[Bytes] = {};
    int used = _snprintf_s(narrow, Bytes, _TRUNCATE, "WFD:%s", error ? "***** " : "");
    va_list args;
    va_start(args, format);
    _vsnprintf_s(narrow + used, (Bytes - 1) - used, _TRUNCATE, format, args);
    va_end(args);

    wchar_t wide[Bytes] = {};
    MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, -1, wide, Bytes - 1);
    OutputDebugStringW(wide);
}
