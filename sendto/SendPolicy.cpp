// Reading the file-sending policy.
#include "SendPolicy.h"

#include "WifiCfg.h"

// Reads the policy anew on each call; both values must be nonzero.
bool FileSendingAllowed()
{
    CWifiPolicyCfg policy;
    policy.Read();
    return policy.P2PAppEnabled != 0 && policy.FileSendReceive != 0;
}
