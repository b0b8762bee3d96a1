// The device handler thread.
#include "WifiDevHdlrThrd.h"

#include "Timing.h"
#include "Trace.h"
#include "WifiWrapperInterface.h"

#include <commctrl.h>
#include <cstring>
#include <new>

namespace {

// The order of the wait: a position is the wait's result.
const DWORD kHandledEvents[] = {CLumbraWrapper::EventPeerList, CLumbraWrapper::EventStatusSet,
                                CLumbraWrapper::EventIncomingRequest, CLumbraWrapper::EventConnectFailed,
                                CLumbraWrapper::EventGOPeerState};
// The count follows the array, but the case numbers in HandleEvents do not: inserting or
// reordering an event means renumbering them.
const DWORD kHandledCount = sizeof(kHandledEvents) / sizeof(kHandledEvents[0]);

} // namespace

// The thread must end here, before the base destructor runs, because Run and ExitInstance are
// overrides of this class and use its link manager pointer.
CWifiDevHdlrThrd::~CWifiDevHdlrThrd()
{
    Stop(INFINITE);
}

DWORD CWifiDevHdlrThrd::Run()
{
    CLumbraWrapper& wrapper = m_linkManager->Wrapper();
    HANDLE stop = StopEvent();
    DWORD adapter = CLumbraWrapper::EventAdapter;
    // The wait covers one device event, so result 1 is the stop event and skips the loop. When the
    // adapter event comes or the wait runs out, event handling starts.
    DWORD r = wrapper.WaitDeviceEvents(&adapter, 1, TimingMs(Timing::DevHdlrAdapterWait), &stop, 1);
    if (r != 1)
        while (HandleEvents()) {
        }
    return 1;
}

bool CWifiDevHdlrThrd::HandleEvents()
{
    CLumbraWrapper& wrapper = m_linkManager->Wrapper();
    HANDLE stop = StopEvent();
    // Five device events give the results 0 to 4, and the stop event follows as 5. That value,
    // like any other unexpected result, reaches the default case and ends the thread.
    DWORD r = wrapper.WaitDeviceEvents(kHandledEvents, kHandledCount, INFINITE, &stop, 1);
    TraceInfo(L"CWifiDevHdlrThrd::HandleEvents() event received : %d\n", r);
    switch (r) {
    case 0:
        HandleListItems();
        wrapper.SetDeviceEvent(false, CLumbraWrapper::EventPeerList);
        return true;
    case 1:
        m_linkManager->HandleStateChanges();
        wrapper.SetDeviceEvent(false, CLumbraWrapper::EventStatusSet);
        return true;
    case 2:
        // This case and the peer-state case do not clear their event here; their helpers do it
        // according to what is still queued.
        HandOnIncomingRequest();
        return true;
    case 3:
        m_linkManager->ClearTarget();
        wrapper.SetDeviceEvent(false, CLumbraWrapper::EventConnectFailed);
        return true;
    case 4:
        HandleGOPeerState();
        return true;
    default:
        TraceInfo(L"HandleEvents-Received value: %d\n", r);
        TraceInfo(L"HandleEvents-Exiting WifiDevHdlr Thread\n");
        return false;
    }
}

void CWifiDevHdlrThrd::HandOnIncomingRequest()
{
    CLumbraWrapper& wrapper = m_linkManager->Wrapper();
    LumbraConnInfoPtr first;
    bool any = wrapper.GetIncomingConnReqAt(0, first) && first;
    TraceInfo(L"CWifiDevHdlrThrd::HandleEvents - Incoming connection requested received and being handled:%d\n",
              any ? 1 : 0);
    std::unique_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE> copy;
    if (any) {
        copy.reset(new (std::nothrow) LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE);
        // The copy is made before the entry leaves the queue, and its ownership then moves to the
        // main window. If there is no main window, the copy is dropped at the end of this method.
        if (copy) memcpy(copy.get(), first.get(), sizeof(*copy));
        wrapper.RemoveIncomingConnReqAt(0);
        TraceInfo(L"CWifiDevHdlrThrd::HandleEvents - copied data for balloon\n");
    }
    ITrayMainWindow* main = m_linkManager->MainWindow();
    if (copy && main) {
        TraceInfo(L"CWifiDevHdlrThrd::HandleEvents - entering display balloon\n");
        main->HandleIncomingRequest(std::move(copy));
    }
    // The event stays set while requests are left, so three queued requests bring the loop here
    // three times, one request each.
    wrapper.ResetIncomingConnReqEventIfEmpty();
}

void CWifiDevHdlrThrd::HandleGOPeerState()
{
    CLumbraWrapper& wrapper = m_linkManager->Wrapper();
    // The take resets event 6 under the list's lock when it empties the list: a change queued
    // meanwhile keeps the event set, which a reset of ours afterwards would lose.
    LumbraGOPeerStatePtr change;
    if (wrapper.GetGOPeerState(change, true) && change) m_linkManager->HandleGOPeerStateChange(change.get());
}

void CWifiDevHdlrThrd::HandleListItems()
{
    CLumbraWrapper& wrapper = m_linkManager->Wrapper();
    const WindowRef& list = m_linkManager->DeviceList();
    LRESULT items = 0;
    if (list.Send(LVM_GETITEMCOUNT, 0, 0, &items) && items > 0) list.Send(LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < wrapper.GetPeerCount(); ++i) {
        LumbraPeerPtr peer;
        // Peers without a name and peers already connected are not offered, so rows and peer
        // indexes can drift apart.
        if (!wrapper.GetPeerAt(i, peer) || !peer || peer->DisplayName.empty() || peer->Connected) continue;
        TraceInfo(L"CWifiDevHdlrThrd::HandleListItems item being inserted into display: %d,%s\n", i,
                  peer->DisplayName.c_str());
        // The item needs a writable character pointer, hence the local copy of the name.
        std::wstring name = peer->DisplayName;
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = &name[0];
        // The row carries the peer's index because its position may differ: with peers 0, 1 and 2
        // and peer 1 connected, peer 2 asks for row 2, is appended as row 1 and still carries 2.
        item.lParam = i;
        list.Send(LVM_INSERTITEMW, 0, (LPARAM)&item);
    }
}

DWORD CWifiDevHdlrThrd::ExitInstance(DWORD code)
{
    // Discovery must not go on without the thread that handles its events, so it ends together
    // with the listen timer.
    m_linkManager->Wrapper().StopWFDDeviceDiscovery();
    if (ITrayMainWindow* main = m_linkManager->MainWindow()) main->StopListenTimer();
    return code;
}
