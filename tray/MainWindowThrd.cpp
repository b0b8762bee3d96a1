// The UI worker thread: its events, the wait in priority order and the stored-device connect.
#include "MainWindowThrd.h"

#include "LumbraWrapper.h"
#include "MacText.h"
#include "MessageBoxId.h"
#include "SheetConstants.h"
#include "Timing.h"
#include "TobrinthIds.h"
#include "Trace.h"
#include "TrayCommands.h"
#include "TrayMessages.h"
#include "WifiWrapperInterface.h"

#include <commctrl.h>

namespace {

using E = CWFDMainWindowThrd::Event;

// Lowest index wins when several are set.
constexpr E kWaitOrder[] = {E::Listen, E::Settings, E::AddDevice, E::BalloonClick, E::StoredDevice,
                            E::FileReceive, E::AddDeviceSendTo, E::Disconnect, E::Quit};
// The commands that make the tray refuse another one.
constexpr E kBusySet[] = {E::Listen, E::Settings, E::AddDevice, E::BalloonClick, E::StoredDevice,
                          E::AddDeviceSendTo, E::Disconnect};

CWifiWrapperInterface& LinkManager()
{
    return *CWifiWrapperInterface::GetInstance();
}

CLumbraWrapper& Wrapper()
{
    return LinkManager().Wrapper();
}

// Called for each top-level window of the worker thread. TRUE keeps the enumeration going, so a
// dialog on top of a sheet is reached as well as the sheet.
BOOL CALLBACK EndWindow(HWND window, LPARAM)
{
    if (!IsWindowVisible(window)) return TRUE;
    DWORD_PTR page = 0;
    // Only a property sheet answers this message with a page handle, which tells it from a plain
    // dialog. The wait is bounded to one second, so a worker that does not pump messages cannot
    // block the shutdown here.
    bool sheet = SendMessageTimeoutW(window, PSM_GETCURRENTPAGEHWND, 0, 0, SMTO_ABORTIFHUNG, 1000, &page) && page;
    if (sheet) {
        PostMessageW(window, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        // An empty message after the press makes the sheet's modal loop turn once more, so that it
        // notices the sheet has ended.
        PostMessageW(window, WM_NULL, 0, 0);
    } else {
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    }
    return TRUE;
}

} // namespace

CWFDMainWindowThrd::CWFDMainWindowThrd(IWorkerOwner* owner, WizardPageContext* context, WorkerCommands commands)
    : m_owner(owner), m_context(context), m_commands(std::move(commands))
{
    // Manual reset, initially clear: an event stays set from the request until its command has
    // finished, and IsBusy relies on that.
    for (auto& e : m_events) e.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

CWFDMainWindowThrd::~CWFDMainWindowThrd()
{
    // The thread uses the events and callbacks of this object, so they must not go before it has
    // ended.
    Shutdown(INFINITE);
}

// Polls without waiting. FileReceive and Quit are not in the set and so do not count. A wait that
// fails is not a timeout and therefore also reads as busy.
bool CWFDMainWindowThrd::IsBusy() const
{
    HANDLE handles[sizeof(kBusySet) / sizeof(kBusySet[0])];
    DWORD n = 0;
    for (E e : kBusySet) handles[n++] = m_events[e].Get();
    return WaitForMultipleObjects(n, handles, FALSE, 0) != WAIT_TIMEOUT;
}

// Without a thread there is nothing to end and the answer is true. Quit is set before the windows
// are closed, so the waits inside a stored-device connect end as well and the loop finds Quit once
// the modal call returns.
bool CWFDMainWindowThrd::Shutdown(DWORD waitMs)
{
    if (!ThreadHandle()) return true;
    TraceInfo(L"Thread exit code in MainThrdCleanUp:%d\n", (int)ExitCode());
    SetEvent(Quit);
    // A modal sheet or dialog of the worker would hold the quit back until the user closed it.
    if (IsRunning()) EnumThreadWindows(ThreadId(), EndWindow, 0);
    bool ended = Stop(waitMs);
    TraceInfo(L"Cleaning up Main Thrd\n");
    return ended;
}

// The settings and the stored data are applied before the first command can run. File receiving is
// stopped on this same thread, after the last command.
DWORD CWFDMainWindowThrd::Run()
{
    LinkManager().ApplyLocalSettings();
    PersistDataHdl().PushPersistentData();
    while (HandleCommandEvents()) {
    }
    if (m_commands.StopFileReceive) m_commands.StopFileReceive();
    return 1;
}

// Several events may be set at once; each call serves one and leaves the others set for the next
// call. Quit stands last, so commands already set are served before the thread ends.
bool CWFDMainWindowThrd::HandleCommandEvents()
{
    constexpr DWORD count = sizeof(kWaitOrder) / sizeof(kWaitOrder[0]);
    HANDLE handles[count];
    for (DWORD i = 0; i < count; ++i) handles[i] = m_events[kWaitOrder[i]].Get();
    DWORD r = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    // This also catches WAIT_FAILED, which is larger than any index: the thread ends rather than
    // spinning on a broken wait.
    if (r >= WAIT_OBJECT_0 + count) return false;
    // The wait returns a position in kWaitOrder, not an Event. Position 0 is Listen, whose enum
    // value is 2.
    E e = kWaitOrder[r - WAIT_OBJECT_0];
    if (e == Quit) return false;
    RunCommand(e);
    // Reset after the command, not before, so that IsBusy sees it as long as it runs. A second
    // request for the same event made meanwhile is absorbed here.
    ResetEvent(m_events[e].Get());
    if (e == StoredDevice) ResetEvent(m_events[Cancel].Get());
    return true;
}

// The callbacks are optional: a command whose callback is not set does nothing, and its event is
// still reset by the caller.
void CWFDMainWindowThrd::RunCommand(Event e)
{
    switch (e) {
    case Listen:
        LinkManager().StartListen();
        break;
    case Settings:
        if (m_commands.RunSettingsSheet) m_commands.RunSettingsSheet(*m_context);
        break;
    case AddDevice:
    case AddDeviceSendTo:
        if (m_commands.RunAddDeviceWizard) m_commands.RunAddDeviceWizard(*m_context, e == AddDeviceSendTo ? 1 : 0);
        break;
    case BalloonClick:
        ShowBalloonRequest();
        break;
    case StoredDevice:
        HandleStoredDeviceCommand();
        break;
    case FileReceive:
        if (m_commands.StartFileReceive) m_commands.StartFileReceive(*m_context, m_events[Quit].Get());
        break;
    case Disconnect:
        DisconnectLink();
        break;
    default:
        break;
    }
}

// The click and the end of the balloon both go for the head of the queue, and whichever comes
// first gets it. The request lives until the dialog returns, then goes with the notification.
void CWFDMainWindowThrd::ShowBalloonRequest()
{
    std::unique_ptr<WFDNotification> head = m_owner->TakeHeadNotification();
    if (!head || head->Kind != 1 || !head->Request) return; // already gone: nothing to show
    if (m_commands.ShowIncomingRequestUI) m_commands.ShowIncomingRequestUI(*m_context, *head->Request);
}

void CWFDMainWindowThrd::DisconnectLink()
{
    if (Wrapper().GetLocalDeviceConnectionStatus() == CLumbraWrapper::StatusConnected) Wrapper().StopLink();
}

// The library stays loaded while the box is up, because the texts are looked up by id. If it
// cannot be loaded, the error goes unshown.
void CWFDMainWindowThrd::ShowError(UINT textId)
{
    CWifiWrapperInterface& lm = LinkManager();
    if (!lm.LoadResourceLibrary()) return;
    MessageBoxById(m_owner->Window(), textId, IDS_APP_TITLE, MB_OK | MB_ICONERROR);
    lm.FreeResourceLibrary();
}

// Posted, not sent: the window's thread may be waiting for this one in Shutdown, and a send would
// then hold up both.
void CWFDMainWindowThrd::PostProgress(WPARAM show, LPARAM index)
{
    PostMessageW(m_owner->Window(), WM_CONN_PROGRESS, show, index);
}

// One menu command serves both ways: while connected it ends the link, while available it connects
// the chosen device. In other states it does nothing.
void CWFDMainWindowThrd::HandleStoredDeviceCommand()
{
    DWORD status = Wrapper().GetLocalDeviceConnectionStatus();
    if (status == CLumbraWrapper::StatusConnected) {
        if (!ConnectStoredDevice(0, nullptr)) ShowError(IDS_DISCONNECT_FAILED);
        return;
    }
    if (status != CLumbraWrapper::StatusAvailable) return;
    // With a first id of 500, command 503 gives index 3. An id below the first gives a negative
    // index, which the check below turns away.
    int index = (int)m_storedDeviceCommand.load() - ID_STORED_DEVICE_FIRST;
    PeerDevList list;
    Wrapper().GetPeerDevListInRegistry(CWifiPeerDevCfg::AllDevices, list);
    BYTE mac[6] = {};
    // The list may have shrunk since the menu was shown: such an index does nothing.
    bool found = index >= 0 && index < (int)list.size() && list[index] && ParseMacText(list[index]->DeviceMacText, mac);
    // The MAC is already copied into the local array, so the list can go before the slow connect
    // starts.
    Wrapper().FreePeerRegDevList(list);
    if (!found) return;
    if (!ConnectStoredDevice(index, mac)) ShowError(IDS_CONNECT_STORED_FAILED);
}

bool CWFDMainWindowThrd::FindPeer(const BYTE mac[6])
{
    LumbraPeerPtr peer;
    return Wrapper().FindPeerByMAC(mac, peer);
}

// Looks up to ten times with a pause between looks. The pause is a wait on Quit, so a shutdown
// ends it at once.
bool CWFDMainWindowThrd::WaitForDiscovery()
{
    for (int i = 0; i < 10 && !Cancelled(); ++i) {
        if (Wrapper().IsDiscoveryRunning()) return true;
        if (WaitForSingleObject(m_events[Quit].Get(), TimingMs(Timing::StoredConnectRetryPause)) == WAIT_OBJECT_0)
            return false;
    }
    return false;
}

// The result says whether an error is worth showing, not whether a link exists. While connected it
// is the result of ending the link, a null MAC gives false, and a cancelled connect gives true
// because the user asked for it.
bool CWFDMainWindowThrd::ConnectStoredDevice(int index, const BYTE mac[6])
{
    CWifiWrapperInterface& lm = LinkManager();
    if (Wrapper().GetLocalDeviceConnectionStatus() == CLumbraWrapper::StatusConnected) {
        PostProgress(0, 0);
        return Wrapper().StopLink();
    }
    if (!mac) return false;
    // A Cancel pressed in an earlier progress window must not void this connect.
    ResetEvent(m_events[Cancel].Get());
    PostProgress(1, index);
    if (FindPeer(mac)) Wrapper().RemovePeer(mac); // it must be found again by this discovery
    if (!Cancelled()) {
        if (!lm.IsDevHdlrStarted()) lm.StartDevHdlrThrd();
        if (!lm.StartDiscovery(false)) WaitForDiscovery();
    }
    bool found = FindPeer(mac);
    if (!found && !Cancelled()) {
        DWORD listEvent = LumbraDeviceEvents::EventPeerList;
        HANDLE quit = m_events[Quit].Get();
        if (Wrapper().WaitDeviceEvents(&listEvent, 1, TimingMs(Timing::StoredConnectListWait), &quit, 1) == 0) {
            found = FindPeer(mac);
            lm.SignalDeviceListEvent();
        }
    }
    if (Cancelled()) return true;
    bool started = false;
    if (found) {
        lm.StopDiscovery();
        started = lm.StartCreatingLink(mac);
    }
    if (Cancelled()) return true;
    if (!started) {
        PostProgress(0, 0);
        // The pause comes after the progress is taken down and before the caller shows its error
        // box; Quit cuts it short.
        WaitForSingleObject(m_events[Quit].Get(), TimingMs(Timing::StoredConnectFailPause));
    }
    return started;
}
