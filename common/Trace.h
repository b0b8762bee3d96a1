#pragma once
// Trace output to the debugger, in two forms chosen at link time.
#include <windows.h>
#include <cstdarg>

// Diagnostics go to the debugger output. Informational traces only when HalcyxTraceFlag
// is non-zero; errors always. Every text carries its own "\n".
//
// The library comes in two forms, chosen by the program at link time:
//   trace_process  - one global formatter under a lock, flag read once (Halcyx, Mistrel);
//   trace_percall  - a formatter on the stack per call, flag read every time (Corvane).

class CWifiLogHelper {
public:
    enum { BufferChars = 4096 };
    CWifiLogHelper() = default;
    virtual ~CWifiLogHelper() = default;
    CWifiLogHelper(const CWifiLogHelper&) = delete;
    CWifiLogHelper& operator=(const CWifiLogHelper&) = delete;

    void ReadTraceFlag();
    void WriteTrace(bool error, const wchar_t* format, va_list args);
    DWORD TraceFlag() const { return m_traceFlag; }

private:
    wchar_t m_buffer[BufferChars] = {};
    DWORD m_traceFlag = 0;
};

void TraceInfo(const wchar_t* format, ...);
void TraceError(const wchar_t* format, ...);

// Process-wide form only: reads HalcyxTraceFlag into the global formatter.
// Called once by the application at start; traces before it are errors only.
void ReadProcessTraceFlag();

// Corvane's own narrow traces: "WFD:" prefix, "***** " on errors, CorvixTraceFlag >= 1.
void WFDTrace(bool error, const char* format, ...);
