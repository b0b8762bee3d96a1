// The receive server against a plain TCP receiver, on this machine's Wi-Fi Direct address:
// how fast one large file arrives, and how much private memory the process needs meanwhile.
// usage: ftp_recv_bench raw PORT | ftp_recv_bench serve FOLDER PEER_ADDRESS
#include "FTPSrvrConnMgr.h"
#include "LocalAddress.h"
#include "SockAddr.h"
#include "WinsockSession.h"

#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

// Measures how fast files arrive and how much private memory the process holds meanwhile. wmain
// picks one of two modes: Raw drains a single TCP connection into a scratch buffer, and Serve runs
// the FTP receive server until its sink hears how a file ended. Both finish in Report, which
// prints one line. BenchSink links the server to Serve's polling loop: its callbacks store times
// and name first and done last, and the loop's end is what lets Serve read them.
SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

void Report(const wchar_t* what, uint64_t bytes, ULONGLONG startMs, ULONGLONG endMs, SIZE_T peak)
{
    double seconds = (endMs - startMs) / 1000.0;
    // Two equal ticks give 0 seconds, so the rate then divides by 1 instead. Example: 1073741824
    // bytes in 8000 ms is 1024 MiB over 8.00 s, printed as 128.0 MiB/s.
    wprintf(L"bench: %ls %I64u bytes in %.2f s = %.1f MiB/s, peak private %.1f MiB\n", what, bytes, seconds,
            bytes / 1048576.0 / (seconds > 0 ? seconds : 1), peak / 1048576.0);
    fflush(stdout);
}

// The baseline: accept one connection, receive until it closes, keep nothing.
int Raw(u_short port)
{
    std::wstring address;
    sockaddr_in local;
    if (!LookupWifiDirectAddress(address) || !MakeIpv4Address(address, port, local)) return 1;
    UniqueSocket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (bind(listener.Get(), (sockaddr*)&local, sizeof local) != 0 || listen(listener.Get(), 1) != 0) return 1;
    wprintf(L"bench: listening\n");
    fflush(stdout);
    UniqueSocket s(accept(listener.Get(), nullptr, nullptr));
    std::vector<char> buffer(65536);
    uint64_t total = 0;
    // The clock starts after accept, so the wait for a sender is not measured.
    ULONGLONG start = GetTickCount64();
    int n;
    while ((n = recv(s.Get(), buffer.data(), (int)buffer.size(), 0)) > 0) total += (uint64_t)n;
    Report(L"raw", total, start, GetTickCount64(), PrivateBytes());
    return 0;
}

class BenchSink : public IRecvProgressSink {
public:
    void UpdateProgress(const std::wstring& fileName, DWORD percent, uint64_t bytes, DWORD) override
    {
        // 100 percent with 0 bytes is taken as the end of the file; 100 with a byte count is
        // ordinary progress.
        if (percent == 100 && bytes == 0) {
            end = GetTickCount64();
            name = fileName;
            // Set last, because Serve reads end and name as soon as it sees done nonzero.
            done = 1;
            return;
        }
        if (!started) start = GetTickCount64(), started = true;
    }
    // end stays 0 here, which makes Serve take the current time instead.
    void MarkFileFailed(const std::wstring&) override { done = 2; }

    std::atomic<int> done{0};
    bool started = false;
    ULONGLONG start = 0, end = 0;
    std::wstring name;
};

int Serve(std::wstring folder, const std::wstring& peer)
{
    if (folder.back() != L'\\') folder += L'\\';
    CreateDirectoryW(folder.c_str(), nullptr);
    // Declared before the server, so it is destroyed after it and the pointer given to
    // AttachRecvPage stays valid.
    BenchSink sink;
    CFTPSrvrConnMgr server([peer](const std::wstring& a, std::wstring& name) {
        name = L"sender";
        return a == peer;
    });
    server.SetReceiveFolder(folder);
    server.AttachRecvPage(&sink);
    if (!server.StartServer()) return 1;
    wprintf(L"bench: listening\n");
    fflush(stdout);
    SIZE_T peak = PrivateBytes();
    // The peak is the highest of samples 200 ms apart, so a shorter spike can be missed. Noticing
    // the end late does not lower the rate of a complete file, whose end time comes from the sink.
    while (!sink.done) {
        Sleep(200);
        SIZE_T now = PrivateBytes();
        if (now > peak) peak = now;
    }
    WIN32_FILE_ATTRIBUTE_DATA info = {};
    GetFileAttributesExW((folder + sink.name).c_str(), GetFileExInfoStandard, &info);
    uint64_t bytes = ((uint64_t)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    Report(sink.done == 1 ? L"ftp complete" : L"ftp FAILED", bytes, sink.start, sink.end ? sink.end : GetTickCount64(),
           peak);
    server.StopServer();
    return sink.done == 1 ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    WinsockSession winsock;
    if (argc == 3 && wcscmp(argv[1], L"raw") == 0) return Raw((u_short)_wtoi(argv[2]));
    if (argc == 4 && wcscmp(argv[1], L"serve") == 0) return Serve(argv[2], argv[3]);
    fwprintf(stderr, L"usage: ftp_recv_bench raw PORT | ftp_recv_bench serve FOLDER PEER_ADDRESS\n");
    return 2;
}
