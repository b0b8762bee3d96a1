// The connect wait page and thread: device query attempts, FTP login, hand-over, Next or Cancel.
#include "ConnWaitPage.h"

#include "FileSendProgPage.h"
#include "FileSendResultPage.h"
#include "MistrelRes.h"
#include "PageTexts.h"
#include "PropertySheet.h"
#include "ResourceHandle.h"
#include "Timing.h"
#include "TobrinthIds.h"
#include "Trace.h"

namespace {
// Finds the peer's address, logs in and hands the control connection to the progress page while
// the wizard shows a wait page. Activating the page creates one thread, fills in its fields and
// resumes it; the thread reports its outcome by pressing Next or Cancel on the sheet. Both work on
// the same SendContext, which holds the peer details, the client and the failure event. Cancelling
// or destroying the page sets the thread's stop event and breaks off its blocking calls.
constexpr int kDeviceQueryAttempts = 7;
} // namespace

CFTPSendConnWaitThrd::CFTPSendConnWaitThrd(SendContext& context) : m_context(context) {}

CFTPSendConnWaitThrd::~CFTPSendConnWaitThrd()
{
    // Its pages and the context outlive it: it must have ended before it goes.
    StopConnectWait(INFINITE);
}

bool CFTPSendConnWaitThrd::StopConnectWait(DWORD ms)
{
    SetEvent(StopEvent());
    // A tray request ends on the stop event by itself; the FTP client needs the abort.
    if (IsRunning()) m_context.Client.Abort();
    return Stop(ms);
}

bool CFTPSendConnWaitThrd::InitInstance()
{
    if (!ConnectToPeer()) {
        m_context.Client.Shutdown();
        // The user's Cancel ends quietly; only a send that could not start is a failure.
        if (StopRequested()) return false;
        SetEvent(m_context.SendFailedEvent);
        PressButton(PSBTN_CANCEL);
    } else {
        ResetEvent(m_context.SendFailedEvent);
    }
    return false;
}

void CFTPSendConnWaitThrd::PressButton(int button)
{
    if (WaitPage)
        if (HWND sheet = WaitPage->SheetWindow()) PropertySheet::PressButton(sheet, button);
}

// Runs the steps in the order they depend on each other: address, client start, login, hand-over.
// Next is pressed last, when the progress page has its connection. False means a failure or a stop
// alike.
bool CFTPSendConnWaitThrd::ConnectToPeer()
{
    if (!m_context.Details.PeerDetailsKnown() && !PollDeviceDetails()) return false;
    // The poll judges by the address alone, so the details are tested once more here.
    if (!m_context.Details.PeerDetailsKnown() || StopRequested()) return false;
    if (!m_context.Client.Start() || StopRequested()) return false;
    if (!m_context.Client.ConnectAndLogin(CtrlLineIndex) || StopRequested()) return false;
    if (!HandOverCtrlPort()) return false;
    PressButton(PSBTN_NEXT);
    return true;
}

bool CFTPSendConnWaitThrd::PollDeviceDetails()
{
    std::unique_ptr<CNamedPipeClntIntf> tray = m_context.MakePipeIntf();
    tray->AddedByUs = AddedByUs;
    tray->StopEvent = StopEvent();
    for (int attempt = 0; attempt < kDeviceQueryAttempts; ++attempt) {
        if (!m_context.Details.PeerDetailsKnown()) {
            std::wstring list;
            bool added = false, had = false;
            tray->ObtainDevices(false, list, added, had);
        }
        bool known = m_context.Details.PeerDetailsKnown();
        DWORD pause = known ? 0 : TimingMs(Timing::SendPollPause);
        if (WaitForSingleObject(StopEvent(), pause) == WAIT_OBJECT_0) return false;
        if (known) break;
    }
    return !m_context.Details.PeerAddress.empty();
}

bool CFTPSendConnWaitThrd::HandOverCtrlPort()
{
    // Without a progress page there is nothing to hand over to, which counts as success.
    if (!ProgressPage) return true;
    std::wstring peerName;
    if (!m_context.Client.HandOver(CtrlLineIndex, ProgressPage, peerName)) {
        TraceError(L"SENDTO: the control connection %d went before the send\n", CtrlLineIndex);
        return false;
    }
    ProgressPage->SetPeer(CtrlLineIndex, peerName);
    if (ResultPage) {
        ResultPage->CtrlLineIndex = CtrlLineIndex;
        ResultPage->PeerName = peerName;
    }
    return true;
}

CFTPSendConnWaitPage::CFTPSendConnWaitPage(SendContext& context) : PropertyPage(IDD_CONN_WAIT), m_context(context)
{
    std::vector<std::wstring> texts = LoadTexts({IDS_CANCEL, IDS_NEXT, IDS_WAIT_HEADER});
    m_cancelText = texts[0];
    m_nextText = texts[1];
    SetHeaderTitle(texts[2]);
}

// The first stop has a time limit, the one in the thread's destructor has none. The thread holds a
// pointer to this page, so it must end before the page's members go.
CFTPSendConnWaitPage::~CFTPSendConnWaitPage()
{
    CleanUp();
    m_waitThread.reset(); // waits for the thread's end
}

// Call before the page is first activated: the thread gets these pointers there, once.
void CFTPSendConnWaitPage::SetPages(CFileSendProgPage* progress, CFileSendResultPage* result)
{
    m_progressPage = progress;
    m_resultPage = result;
}

BOOL CFTPSendConnWaitPage::OnInitDialog()
{
    m_link.Attach(m_hwnd, IDC_WAIT_LINK);
    return TRUE;
}

bool CFTPSendConnWaitPage::OnSetActive()
{
    // The texts come in the order of the ids, so the indexes below follow this list.
    std::vector<std::wstring> texts =
        LoadTexts({IDS_CANCEL, IDS_NEXT, IDS_SEND_CONNECTING, IDS_TRANSFER_HELP_LINK, IDS_SEND_CONNECTING_WAIT});
    SetItemText(m_hwnd, IDC_WAIT_TEXT, texts[2]);
    SetItemText(m_hwnd, IDC_WAIT_BUSY_TEXT, texts[4]);
    if (!m_busyCursor) m_busyCursor = ShowBusyCursor(m_hwnd, IDC_WAIT_BUSY);
    PropertySheet* sheet = GetSheet();
    sheet->RestoreCaption();
    sheet->SetWizardButtons(0);
    sheet->SetButtonText(PSWIZB_CANCEL, texts[0]);
    sheet->SetButtonText(PSWIZB_NEXT, texts[1]);
    SetItemText(m_hwnd, IDC_WAIT_LINK, texts[3]);

    // One connect wait per wizard: it is never restarted.
    if (!m_waitThread) {
        m_waitThread = std::make_unique<CFTPSendConnWaitThrd>(m_context);
        if (!m_waitThread->Create()) {
            TraceError(L"SENDTO: the connect wait thread could not be created\n");
            return true;
        }
        // The fields must be set before Resume, because the thread reads them without a lock.
        m_waitThread->CtrlLineIndex = CtrlLineIndex;
        m_waitThread->AddedByUs = AddedByUs;
        m_waitThread->WaitPage = this;
        m_waitThread->ProgressPage = m_progressPage;
        m_waitThread->ResultPage = m_resultPage;
        m_waitThread->Resume();
    }
    return true;
}

// Returns true even when the thread outlasts the wait, and does nothing once the thread has ended,
// so it can be called again.
bool CFTPSendConnWaitPage::CleanUp()
{
    if (!m_waitThread || !m_waitThread->IsRunning()) return true;
    bool ended = m_waitThread->StopConnectWait(TimingMs(Timing::SendStopWait));
    TraceInfo(L"CFTPSendConnWaitPage::Thread exit code in Conn Wait Thrd CleanUp:%d\n",
              ended ? (int)m_waitThread->ExitCode() : (int)STILL_ACTIVE);
    return true;
}

void CFTPSendConnWaitPage::OnCancel()
{
    CleanUp();
}

LRESULT CFTPSendConnWaitPage::OnNotify(int id, NMHDR* hdr)
{
    // NM_CLICK is the mouse and NM_RETURN the Enter key; other notifications go on to the base
    // class.
    if (m_link.IsLink(hdr) && (hdr->code == NM_CLICK || hdr->code == NM_RETURN)) {
        // The help box belongs to the page: the sender has no tray window to own it.
        WizardPageContext owner{nullptr, -1, m_hwnd};
        m_link.ShowHelp(&owner);
        return 0;
    }
    return PropertyPage::OnNotify(id, hdr);
}
