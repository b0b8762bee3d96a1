// Short check that the shared library works on this machine: settings, MAC text, traces.
#include "MacText.h"
#include "Trace.h"
#include "WifiCfg.h"

#include <cstdio>

// Reads the trace flag, the local settings and the policy, prints some of their values, then turns
// a MAC address into bytes and back. Only that last step decides the exit code.
int wmain()
{
    ReadProcessTraceFlag();
    CWifiLocalSettingsCfg local;
    // Any failure to read is shown as absent; it does not fail the check.
    LONG rc = local.Read();
    wprintf(L"LocalSettings: %ls (ListenTime %lu, NetworkOwnerIntent %lu)\n",
            rc == ERROR_SUCCESS ? L"present" : L"absent, defaults", local.ListenTime, local.NetworkOwnerIntent);
    CWifiPolicyCfg policy;
    policy.Read();
    wprintf(L"Policy: P2PAppEnabled %lu, FileSendReceive %lu\n", policy.P2PAppEnabled, policy.FileSendReceive);
    BYTE mac[6] = {};
    std::wstring text;
    bool ok = ParseMacText(L"02:00:00:AA:BB:01", mac) && FormatMacText(mac, text);
    wprintf(L"MAC text: %ls (%ls)\n", text.c_str(), ok ? L"ok" : L"FAILED");
    TraceInfo(L"selfcheck: done\n");
    return ok ? 0 : 1;
}
