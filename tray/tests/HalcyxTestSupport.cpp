// Recording stand-ins for the worker thread's wizards and sheets.
#include "HalcyxTestSupport.h"

#include "MacText.h"

std::vector<std::wstring> RecordingCommands::Seen() const
{
    CAutoLock lock(m_lock);
    return m_seen;
}

// The lock is released before the wait, so Seen can show a command that is still being held. The
// wait ends after 30 seconds at the latest, so a missing release cannot hang the worker.
void RecordingCommands::Record(const std::wstring& what)
{
    {
        CAutoLock lock(m_lock);
        m_seen.push_back(what);
    }
    WaitForSingleObject(m_release.Get(), 30000);
}

WorkerCommands RecordingCommands::Commands()
{
    // The lambdas capture this, so the object must outlive the returned commands and their copies.
    WorkerCommands c;
    c.RunAddDeviceWizard = [this](WizardPageContext&, int mode) { Record(L"add device " + std::to_wstring(mode)); };
    c.RunSettingsSheet = [this](WizardPageContext&) { Record(L"settings"); };
    c.ShowIncomingRequestUI = [this](WizardPageContext&, const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE& request) {
        std::wstring mac;
        FormatMacText(request.Peer.DeviceMac, mac);
        Record(L"request " + mac);
    };
    c.StartFileReceive = [this](WizardPageContext&, HANDLE) {
        Record(L"receive");
        return true;
    };
    return c;
}
