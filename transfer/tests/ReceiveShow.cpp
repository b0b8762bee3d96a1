// Shows one receive wizard in one state for a screenshot, until the wizard is closed.
// usage: ReceiveShow.exe wait|receiving|waiting|failed
#include "FTPConnWaitPage.h"
#include "FTPConnWaitThrd.h"
#include "FTPFileRxThrd.h"
#include "RecvFromProgPage.h"

#include <cwchar>
#include <string>

namespace {

const wchar_t* const kLongName = L"Holiday photos from the summer of 2026 at the lake - family and friends (original size).jpg";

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

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring state = argc > 1 ? argv[1] : L"wait";
    if (state == L"wait") {
        UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        CFTPConnWaitThrd wait(stop.Get(), static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), nullptr);
        wait.Create();
        wait.Resume();
        while (!PublishedWaitPage()) Sleep(20);
        PostMessageW(PublishedWaitPage(), WM_RECV_WAITING, 0, 0);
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
    WaitForSingleObject(thread.ThreadHandle(), INFINITE);
    return 0;
}
