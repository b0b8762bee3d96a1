// Where the tray's windows join the worker thread, the main window and the link manager.
#include <winsock2.h> // before <windows.h>: the pipe server below needs Winsock
#include "TraySeams.h"

#include "AddDeviceWizard.h"
#include "ConnProgDlg.h"
#include "NamedPipeServer.h"
#include "PinModeWizard.h"
#include "SettingsSheet.h"
#include "TrayFileReceive.h"
#include "WFDAccRej.h"
#include "WifiWrapperInterface.h"

namespace {

// The pieces here connect the worker thread's commands, the main window's pipe servers and the
// link manager to the concrete wizards, dialogs and receive process. Callers get them as function
// objects or as an interface, so the code that runs a command needs no dialog header. An incoming
// request goes to the PIN wizard or to the accept dialog, depending on its WPS method.
class TrayPipeServers : public ITrayPipeServers {
public:
    void Start(HWND owner) override
    {
        m_server.Start(owner);
        m_sendTo.Start(owner);
    }
    void Stop() override
    {
        m_server.Stop();
        m_sendTo.Stop();
    }
    void SignalSendToLinkReady() override { m_sendTo.SignalPeerDetails(); }

private:
    CNamedPipeServer m_server{kHalcyxServerPipe};
    CNamedPipeServer m_sendTo{kHalcyxSendToPipe};
};

bool IsPinMethod(DWORD method)
{
    // Only these two methods involve a PIN; any other value, push button included, leads to the
    // accept dialog.
    return method == LUMBRA_WPS_DISPLAY || method == LUMBRA_WPS_KEYPAD;
}

void ShowIncomingRequest(WizardPageContext& context, const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE& request)
{
    CWifiWrapperInterface* lm = CWifiWrapperInterface::GetInstance();
    if (!lm) return;
    if (IsPinMethod(request.WpsConfigMethod)) {
        LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE copy = request; // the wizard writes the PIN into it
        // The struct copy duplicated only the pointer, and the blob still belongs to the queued
        // record.
        copy.Peer.AttributeBlob = nullptr;
        RunPinModeWizard(&context, context.OwnerWindow, &copy);
        // The copy sits on this stack frame, so the PIN is wiped as soon as the wizard returns.
        SecureZeroMemory(copy.Pin, sizeof(copy.Pin));
        return;
    }
    CWFDAccRej dialog(*lm, request);
    dialog.DoModal(context.OwnerWindow);
}

} // namespace

WorkerCommands DefaultWorkerCommands()
{
    WorkerCommands commands;
    commands.ShowIncomingRequestUI = ShowIncomingRequest;
    commands.RunAddDeviceWizard = [](WizardPageContext& context, int mode) { RunAddDeviceWizard(&context, mode == 1); };
    commands.RunSettingsSheet = [](WizardPageContext&) { RunSettingsSheet(); };
    // Shared by the two commands; it lives as long as the worker keeps its commands.
    auto receive = std::make_shared<CTrayFileReceive>();
    commands.StartFileReceive = [receive](WizardPageContext& context, HANDLE quit) {
        return receive->StartFileReceive(context, quit);
    };
    commands.StopFileReceive = [receive] { receive->StopFileReceive(); };
    return commands;
}

std::unique_ptr<ITrayPipeServers> DefaultPipeServers()
{
    return std::make_unique<TrayPipeServers>();
}

void JoinLinkManagerWindows()
{
    CWifiWrapperInterface* lm = CWifiWrapperInterface::GetInstance();
    if (!lm) return;
    // The factory may be called long after this function returns, so it captures the manager
    // pointer by value.
    lm->SetProgressWindowFactory([lm](const std::wstring& name, HWND owner) {
        return CConnProgDlg::CreateFor(*lm, name, owner);
    });
    lm->SetResponderStarter([lm] { lm->StartPeerRespThrd(); });
}
