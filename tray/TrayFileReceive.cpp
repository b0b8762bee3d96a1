// The worker thread's receive branch: start, replace and stop of the receive controller and its wait wizard.
#include "TrayFileReceive.h"

#include "FTPConnWaitPage.h"
#include "LumbraWrapper.h"
#include "Timing.h"
#include "Trace.h"
#include "WrapperPeerQueryHost.h"

#include <mmsystem.h>

namespace {

constexpr DWORD kCleanUpSlice = 50;

// The wizard's thread was just started: its page may not be up yet, and a message posted to
// no page would leave it saying it is getting ready for good.
void TellWaitPageToWait(const CFTPConnWaitThrd* wait)
{
    ULONGLONG deadline = ::GetTickCount64() + TimingBaseMs(Timing::RecvWaitThreadEndWait);
    while (!PublishedWaitPage() && wait && wait->IsRunning() && ::GetTickCount64() < deadline) ::Sleep(10);
    if (HWND page = PublishedWaitPage()) ::PostMessageW(page, WM_RECV_WAITING, 0, 0);
}

// True when the quit event came within the time.
bool QuitWithin(HANDLE quit, DWORD ms)
{
    return ::WaitForSingleObject(quit, ms) == WAIT_OBJECT_0;
}

} // namespace

CFTPServerMain::Links TrayReceiveLinks()
{
    CFTPServerMain::Links links;
    CLumbraWrapper* wrapper = CLumbraWrapper::GetInstance();
    links.connectedEvent = wrapper ? wrapper->ConnectedEvent() : nullptr;
    links.peers = [](const std::wstring& address, std::wstring& name) {
        CLumbraWrapper* wrapper = CLumbraWrapper::GetInstance();
        if (!wrapper) return false;
        std::vector<CLUMBRA_WFD_PEER_INFO> peers;
        wrapper->CopyConnectedPeers(peers);
        auto take = [&](const CLUMBRA_WFD_PEER_INFO& peer) {
            name = peer.DisplayName.empty() ? peer.FullName : peer.DisplayName;
            return true;
        };
        for (auto& peer : peers)
            if (peer.IpAddress == address) return take(peer);
        // The link manager may not have learned a sender's address yet: a connected peer
        // without one is looked up once before the sender is refused.
        for (auto& peer : peers)
            if (peer.IpAddress.empty() && LookUpPeerAddress(peer, peers.size()) == address) return take(peer);
        return false;
    };
    return links;
}

bool CTrayFileReceive::Done() const
{
    return m_main && ::WaitForSingleObject(m_main->DoneEvent(), 0) == WAIT_OBJECT_0;
}

bool CTrayFileReceive::ReplaceAfter(WizardPageContext& context, HANDLE quit, DWORD waitMs)
{
    if (!CreateFTPServerMain(context)) return true;
    if (!QuitWithin(quit, waitMs)) {
        TellWaitPageToWait(m_wait.get());
        return true;
    }
    StopFileReceive();
    return false;
}

bool CTrayFileReceive::StartFileReceive(WizardPageContext& context, HANDLE quit)
{
    if (m_main && Done()) {
        DWORD end = m_main->EndTime();
        DWORD elapsed = end ? ::timeGetTime() - end : MAXDWORD;
        StopFileReceive();
        DWORD spacing = TimingMs(Timing::RecvSpacing);
        // The wait wizard is shown while the next process waits for its turn.
        if (elapsed < spacing) ReplaceAfter(context, quit, spacing - elapsed);
    } else if (m_main) {
        HANDLE waits[] = {quit, m_main->DoneEvent()};
        DWORD got = ::WaitForMultipleObjects(2, waits, FALSE, TimingMs(Timing::RecvRunningWait));
        if (got == WAIT_OBJECT_0) return false;
        if (got == WAIT_OBJECT_0 + 1) {
            ::Sleep(TimingMs(Timing::RecvReplacePause));
            StopFileReceive();
            ReplaceAfter(context, quit, TimingMs(Timing::RecvReplaceWait));
        }
    }
    if (QuitWithin(quit, 0)) return true;
    if (!m_main && CreateFTPServerMain(context)) {
        ::Sleep(TimingMs(Timing::RecvStartPause));
        TellWaitPageToWait(m_wait.get());
    }
    if (!m_main) return true;
    TraceInfo(L"CWFDMainWindowThrd::Starting FTP Recv Process\n");
    return m_main->StartFTPRecvProcess();
}

bool CTrayFileReceive::CreateFTPServerMain(WizardPageContext& context)
{
    if (m_main) return false;
    m_main = std::make_unique<CFTPServerMain>(context.OwnerWindow, m_links());
    return StartConnWaitThrd(context);
}

bool CTrayFileReceive::StartConnWaitThrd(WizardPageContext& context)
{
    PublishWaitPage(nullptr);
    auto wait = std::make_unique<CFTPConnWaitThrd>(m_main->StopEvent(), context.BackgroundBrush, context.OwnerWindow);
    if (!wait->Create()) return false;
    wait->Resume();
    m_wait = std::move(wait);
    return true;
}

void CTrayFileReceive::StopFileReceive()
{
    if (!m_main) return;
    if (!Done()) m_main->Stop();
    FTPWaitThrdCleanUp();
    m_main.reset();
}

void CTrayFileReceive::FTPWaitThrdCleanUp()
{
    TraceInfo(L"Thread exit code in FTP Wait Thrd CleanUp:%d\n", m_wait ? static_cast<int>(m_wait->ExitCode()) : 0);
    // The wizard is closed by its Finish and its thread waited for; nothing is terminated. A
    // wizard still coming up is pressed once its page is there.
    ULONGLONG deadline = ::GetTickCount64() + TimingBaseMs(Timing::RecvWaitThreadEndWait);
    while (m_wait && m_wait->IsRunning()) {
        CloseWaitWizard();
        if (m_wait->Stop(kCleanUpSlice)) break;
        if (::GetTickCount64() >= deadline) {
            // Never block the worker on a wizard that will not close: leave its thread be.
            TraceError(L"Conn Wait UI Thrd did not end\n");
            m_wait.release();
            break;
        }
    }
    PublishWaitPage(nullptr);
    m_wait.reset();
}
