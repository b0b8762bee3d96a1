// Shows one receive wizard in one state for a screenshot, until the wizard is closed; says
// "ready" once the state is on the screen.
// usage: ReceiveShow.exe wait|receiving|waiting|failed
#include "FTPConnWaitPage.h"
#include "FTPConnWaitThrd.h"
#include "FTPFileRxThrd.h"
#include "ReceiveRes.h"
#include "RecvFromProgPage.h"
#include "RecvTestSupport.h"
#include "RecvText.h"
#include "TobrinthIds.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Puts the wait wizard or the progress wizard on its own thread, brings it to the state named on
// the command line and reports once the window shows it. The process then blocks until the
// wizard's thread ends. The progress wizard is prepared before its thread starts, and Feed reports
// files only after the page has been shown.
const wchar_t* const kLongName = L"Holiday photos from the summer of 2026 at the lake - family and friends (original size).jpg";

// The two completed files come in each state, and the ready check counts on exactly these two
// rows. "waiting" adds nothing to them.
void Feed(CRecvFromProgPage& page, const std::wstring& state)
{
    page.FileCompleted(L"Meeting notes.docx", 48213);
    page.FileCompleted(kLongName, 7340032);
    if (state == L"receiving") page.UpdateProgress(L"A second very long file name that does not fit the line.mp4", 42, 31457280, 2048);
    if (state == L"failed") {
        page.UpdateProgress(L"presentation.pptx", 10, 100000, 900);
        page.MarkFileFailed(L"presentation.pptx");
    }
}

bool Visible(HWND page, int id)
{
    // Reads the control's own style bit; IsWindowVisible would also depend on its parent windows.
    return (GetWindowLongW(GetDlgItem(page, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

// The control that shows once the page has taken the state's reports.
int StateControl(const std::wstring& state)
{
    if (state == L"receiving") return IDC_RX_PROGRESS;
    return state == L"failed" ? IDC_RX_FAILED : IDC_RX_LIST;
}

void SayReady(bool shown)
{
    wprintf(shown ? L"ready\n" : L"not shown\n");
    // Without the flush, a script reading through a pipe could see the word only after the wizard
    // is closed.
    fflush(stdout);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring state = argc > 1 ? argv[1] : L"wait";
    if (state == L"wait") {
        UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        CFTPConnWaitThrd wait(stop.Get(), static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), nullptr);
        wait.Create();
        wait.Resume();
        PollUntil([] { return PublishedWaitPage() != nullptr; }, 120000);
        PostMessageW(PublishedWaitPage(), WM_RECV_WAITING, 0, 0);
        // The message is only posted, so the page handles it later on its own thread; the text is
        // polled until it has changed.
        SayReady(PollUntil([] {
            HWND page = PublishedWaitPage();
            return page && ControlText(page, IDC_WAIT_STATUS) == Text(IDS_RECEIVE_WAITING);
        }));
        WaitForSingleObject(wait.ThreadHandle(), INFINITE);
        return 0;
    }
    CFTPFileRxThrd thread;
    thread.SetupRecvSheet(nullptr);
    CRecvFromProgPage& page = *thread.Page();
    page.SetPeerName(L"Ana's phone");
    page.SetReceiveFolder(L"");
    thread.AddPage();
    thread.Create();
    thread.Resume();
    WaitForSingleObject(thread.PageShownEvent(), INFINITE);
    Feed(page, state);
    SayReady(PollUntil([&] {
        HWND hwnd = page.GetHwnd();
        return hwnd && Visible(hwnd, StateControl(state)) &&
               SendDlgItemMessageW(hwnd, IDC_RX_LIST, LVM_GETITEMCOUNT, 0, 0) == 2;
    }));
    WaitForSingleObject(thread.ThreadHandle(), INFINITE);
    return 0;
}
