// The formatter both trace forms share, and their common front end.
#include "Trace.h"
#include "TraceForm.h"
#include "RegistryPaths.h"
#include "WifiRegKey.h"

#include <cstdio>

// DebugSettings as its settings class reads them (in order, stopping at the first value that
// cannot be read), but without that class, which traces.
TraceFlags ReadTraceFlags()
{
    TraceFlags flags;
    CWifiRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kWfdDebugSettingsKey, KEY_READ) != ERROR_SUCCESS) return flags;
    DWORD value = 0;
    if (key.QueryDWORDValue(value, L"HalcyxTraceFlag") != ERROR_SUCCESS) return flags;
    flags.halcyx = value;
    if (key.QueryDWORDValue(value, L"CorvixTraceFlag") == ERROR_SUCCESS) flags.corvix = value;
    return flags;
}

void CWifiLogHelper::ReadTraceFlag()
{
    m_traceFlag = ReadTraceFlags().halcyx;
}

void CWifiLogHelper::WriteTrace(bool error, const wchar_t* format, va_list args)
{
    if (m_traceFlag == 0 && !error) return;
    _vsnwprintf_s(m_buffer, BufferChars, _TRUNCATE, format, args);
    OutputDebugStringW(m_buffer);
}

void TraceInfo(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteTraceLine(false, format, args);
    va_end(args);
}

void TraceError(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteTraceLine(true, format, args);
    va_end(args);
}
