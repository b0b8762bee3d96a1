#pragma once
// Internal to common: what each trace form (trace_process, trace_percall) gives the shared front end.
#include <cstdarg>

#include <windows.h>

struct TraceFlags {
    DWORD halcyx = 0; // HalcyxTraceFlag
    DWORD corvix = 0; // CorvixTraceFlag
};
// DebugSettings read afresh; zeros where a value cannot be read.
TraceFlags ReadTraceFlags();

// Writes one formatted trace; informational ones only while the trace flag is on.
void WriteTraceLine(bool error, const wchar_t* format, va_list args);
