#pragma once
// The machine policy as the tray reads it: a missing key or a failed read means enabled.
#include "WifiCfg.h"

// True only when the policy key could be read and P2PAppEnabled is 0.
inline bool TrayPolicyOff()
{
    CWifiPolicyCfg policy;
    return policy.Read() == ERROR_SUCCESS && policy.P2PAppEnabled == 0;
}

inline bool TrayFileSendReceive()
{
    CWifiPolicyCfg policy;
    return policy.Read() != ERROR_SUCCESS || policy.FileSendReceive != 0;
}
