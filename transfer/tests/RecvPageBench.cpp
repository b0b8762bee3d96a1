// The receive server reporting to the real progress page (shown under Xvfb): how fast one large
// file arrives and how much private memory the process needs meanwhile.
// usage: recv_page_bench FOLDER PEER_ADDRESS
#include <winsock2.h> // before <windows.h>, which the headers below include
#include "FTPFileRxThrd.h"
#include "FTPSrvrConnMgr.h"
#include "RecvFromProgPage.h"
#include "WinsockSession.h"

#include <psapi.h>

#include <atomic>
#include <cstdio>

namespace {

// Falls back to the pagefile charge when PrivateUsage is reported as zero.
SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

// Passes every report on to the page and notes when the file began and ended.
class TimedPage : public IRecvProgressSink {
public:
    // Keeps only a reference, so the page must outlive this sink.
    explicit TimedPage(CRecvFromProgPage& page) : m_page(page) {}
    void UpdateProgress(const std::wstring& name, DWORD percent, uint64_t bytes, DWORD speed) override
    {
        // The clock starts at the first report, so the wait for the sender to connect is not
        // timed.
        if (!started) start = GetTickCount64(), started = true;
        m_page.UpdateProgress(name, percent, bytes, speed);
        // The end of a file is a report of 100 percent with zero bytes and zero speed. A last
        // block that also reaches 100 percent carries its byte count and does not match.
        if (percent == 100 && bytes == 0 && speed == 0) {
            end = GetTickCount64();
            this->name = name;
            // Set last: the main thread reads end and name once it sees this atomic change, so
            // both must be written before it.
            done = 1;
        }
    }
    void MarkFileFailed(const std::wstring& name) override
    {
        m_page.MarkFileFailed(name);
        done = 2;
    }

    std::atomic<int> done{0};
    bool started = false;
    ULONGLONG start = 0, end = 0;
    std::wstring name;

private:
    CRecvFromProgPage& m_page;
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) return 2;
    WinsockSession winsock;
    std::wstring folder = argv[1], peer = argv[2];
    if (folder.back() != L'\\') folder += L'\\';
    CreateDirectoryW(folder.c_str(), nullptr);
    CFTPFileRxThrd thread;
    thread.SetupRecvSheet(nullptr);
    thread.Page()->SetPeerName(L"sender");
    thread.Page()->SetReceiveFolder(folder);
    thread.AddPage();
    thread.Create();
    thread.Resume();
    // The page's window must exist before the baseline is taken and before a server can report to
    // it.
    WaitForSingleObject(thread.PageShownEvent(), INFINITE);
    TimedPage sink(*thread.Page());
    CFTPSrvrConnMgr server([peer](const std::wstring& a, std::wstring& name) {
        name = L"sender";
        return a == peer;
    });
    server.SetReceiveFolder(folder);
    // The server reports to the sink, not to the page. Being declared after the sink and the
    // thread, it is also destroyed before them.
    server.AttachRecvPage(&sink);
    if (!server.StartServer()) return 1;
    wprintf(L"bench: listening\n");
    fflush(stdout);
    // Taken with the page shown and the server listening, so growth from here on belongs to the
    // transfer.
    SIZE_T first = PrivateBytes(), peak = first;
    while (!sink.done) {
        // Memory is sampled every 200 ms; a shorter peak between two samples is not seen.
        Sleep(200);
        SIZE_T now = PrivateBytes();
        if (now > peak) peak = now;
    }
    WIN32_FILE_ATTRIBUTE_DATA info = {};
    GetFileAttributesExW((folder + sink.name).c_str(), GetFileExInfoStandard, &info);
    uint64_t bytes = ((uint64_t)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    // A failed file leaves end at zero, and the current time is used instead.
    double seconds = ((sink.end ? sink.end : GetTickCount64()) - sink.start) / 1000.0;
    // For example, 104857600 bytes in 2 s are 100 MiB / 2 = 50.0 MiB/s. A duration of zero divides
    // by 1 instead.
    wprintf(L"bench: page %ls %I64u bytes in %.2f s = %.1f MiB/s, peak private %.1f MiB, at start %.1f MiB\n",
            sink.done == 1 ? L"complete" : L"FAILED", bytes, seconds, bytes / 1048576.0 / (seconds > 0 ? seconds : 1),
            peak / 1048576.0, first / 1048576.0);
    fflush(stdout);
    server.StopServer();
    PropertySheet::PressButton(GetParent(thread.Page()->GetHwnd()), PSBTN_CANCEL);
    // Exit codes: 0 complete, 1 failed file or server not started, 2 wrong arguments.
    return sink.done == 1 ? 0 : 1;
}
