#include "Trace.h"
#include "WifiCfg.h"

void CWifiLogHelper::ReadTraceFlag()
{
    CWifiDebugSettingsCfg cfg;
    m_traceFlag = cfg.Read() == ERROR_SUCCESS ? cfg.HalcyxTraceFlag : 0;
}

void CWifiLogHelper::WriteTrace(bool error, const wchar_t* format, va_list args)
{
    if (m_traceFlag == 0 && !error) return;
    _vsnwprintf_s(m_buffer, BufferChars, _TRUNCATE, format, args);
    OutputDebugStringW(m_buffer);
}
