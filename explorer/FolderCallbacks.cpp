// Each action reads the first selected device's MAC and asks the tray, or removes the device itself.
#include "FolderCallbacks.h"

#include "CorvaneModule.h"
#include "LumbraWrapper.h"
#include "ShellItemMac.h"
#include "Trace.h"
#include "WifiCfg.h"

bool ProgramSwitchedOff()
{
    CWifiPolicyCfg policy;
    policy.Read();  // a key or value that cannot be read leaves the program on
    return policy.P2PAppEnabled == 0;
}

HRESULT s_OnAddDevice(IShellItemArray* items, IBindCtx*)
{
    // Nothing selected: the tray need not be asked about a device first.
    DWORD count = 0;
    bool selection = items && SUCCEEDED(items->GetCount(&count)) && count > 0;
    TrayStatus status = selection ? s_GetConnectionStatus(items) : kTrayNotConnected;
    if (status == kTrayNotConnected || status == kTrayConnected) s_OnAddDeviceConnect(PipeRequestLock());
    return S_OK;
}

namespace {

HRESULT ConnectOrDisconnect(IShellItemArray* items, bool connect)
{
    BYTE mac[6];
    if (!getMacFromIShellItemArray(items, mac)) return S_OK;
    WFDTrace(false, connect ? "Calling s_OnConnect" : "Calling s_OnDisconnect");
    ConnectDisconectDevice(PipeRequestLock(), mac, connect);
    return S_OK;
}

} // namespace

HRESULT s_OnConnect(IShellItemArray* items, IBindCtx*) { return ConnectOrDisconnect(items, true); }

HRESULT s_OnDisconnect(IShellItemArray* items, IBindCtx*) { return ConnectOrDisconnect(items, false); }

HRESULT s_OnRemoveDevice(IShellItemArray* items, IBindCtx*)
{
    BYTE mac[6];
    if (!getMacFromIShellItemArray(items, mac)) return S_OK;
    if (CLumbraWrapper* wrapper = PinnedWrapper()) wrapper->RemoveDeviceInRegistry(mac);
    return S_OK;
}
