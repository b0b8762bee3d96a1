// Send benchmark: the FTP client sending files, and raw TCP between two processes as the baseline.
#include "SocketHandle.h"
#include <windows.h>

#include "CpuTime.h"
#include "FTPClntConnMgr.h"
#include "FTPClntDataPort.h"
#include "RawFtpSend.h"
#include "SendToCmdLineInfo.h"
#include "WinsockSession.h"

#include <psapi.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <process.h>
#include <string>

namespace {

// Times the sending of files through the FTP client and offers raw TCP modes to compare it with.
// wmain chooses the mode by its first argument and the argument count. Send fills the client's
// details, logs in, attaches a CountingSink and sends the files one after another, while
// PeakPrivate samples memory on its own thread. TcpSend needs a TcpSink already listening, and
// each of the two times its own side. Seconds never returns 0, which MiBps relies on when it
// divides.
double Seconds(ULONGLONG startMs)
{
    ULONGLONG spent = GetTickCount64() - startMs;
    return spent ? spent / 1000.0 : 0.001;
}

// seconds must not be 0. Example: 52428800 bytes in 2 s is 50 MiB over 2, so 25.0.
double MiBps(uint64_t bytes, double seconds)
{
    return bytes / 1048576.0 / seconds;
}

// The highest private bytes seen, sampled every 100 ms on a thread of its own.
class PeakPrivate {
public:
    // The thread starts in the constructor body, when the stop event and the peak are already
    // initialised, so Run can use them at once.
    PeakPrivate() { m_thread.Reset((HANDLE)_beginthreadex(nullptr, 0, Run, this, 0, nullptr)); }
    ~PeakPrivate()
    {
        // Signal first, then wait: Run works through a plain pointer to this object, so the
        // members must not go away before the thread has ended.
        SetEvent(m_stop.Get());
        if (m_thread) WaitForSingleObject(m_thread.Get(), INFINITE);
    }
    double MiB() const { return m_peak.load() / 1048576.0; }

private:
    static unsigned __stdcall Run(void* self)
    {
        auto* me = static_cast<PeakPrivate*>(self);
        // Sampling comes before the wait, so even a very short run records one value. The wait
        // doubles as the 100 ms pause and ends early when the stop event is set.
        do {
            PROCESS_MEMORY_COUNTERS_EX counters = {};
            counters.cb = sizeof counters;
            // Private bytes; Wine leaves PrivateUsage 0, its commit charge is the same figure.
            if (GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&counters, sizeof counters)) {
                size_t used = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
                // A separate load and store is enough because this thread is the only writer; MiB
                // only reads.
                if (used > me->m_peak.load()) me->m_peak.store(used);
            }
        } while (WaitForSingleObject(me->m_stop.Get(), 100) == WAIT_TIMEOUT);
        return 0;
    }
    UniqueHandle m_stop{CreateManualResetEvent()};
    UniqueHandle m_thread;
    std::atomic<size_t> m_peak{0};
};

class CountingSink : public ISendProgressSink {
public:
    void UpdateProgress(const std::wstring&, uint32_t percent, uint64_t bytes, uint64_t) override
    {
        // Only 100 percent with 0 bytes counts as a finished file, so a 100 percent progress step
        // with a byte count is not counted as well.
        if (percent == 100 && bytes == 0) ++done;
    }
    void MarkFileFailed(const std::wstring& name) override
    {
        ++failed;
        fwprintf(stderr, L"failed: %ls\n", name.c_str());
    }
    // Send reads these only after the client has been cleaned up and stopped.
    int done = 0, failed = 0;
};

uint64_t FileBytes(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    // A file that cannot be queried counts as 0 bytes: it still shows in files= but adds nothing
    // to bytes=.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

int Send(const wchar_t* host, const wchar_t* port, int count, wchar_t** files)
{
    CSendToCmdLineInfo details;
    details.PeerAddress = host;
    details.PeerFtpPort = (WORD)_wtoi(port);
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        details.SendFiles.push_back(files[i]);
        total += FileBytes(files[i]);
    }
    PeakPrivate peak;
    CFTPClntConnMgr& manager = CFTPClntConnMgr::GetInstance();
    manager.SetSendDetails(&details);
    CountingSink sink;
    int index = 0;
    CFTPClntControlPort* ctrl = nullptr;
    if (!manager.StartTCPMgrs() || !manager.ConnectAndLogin(&index) || !manager.GetClntCtrlPort(index, false, &ctrl)) {
        fwprintf(stderr, L"no connection to %ls:%ls\n", host, port);
        return 2;
    }
    ctrl->SetProgressPage(&sink);
    ULONGLONG start = GetTickCount64();
    double startCpu = CpuSeconds();
    for (const std::wstring& file : details.SendFiles) manager.SendFileOnLine(file);
    double seconds = Seconds(start);
    double cpu = CpuPerGiB(startCpu, total);
    manager.CleanupClient();
    manager.StopTCPMgrs();
    wprintf(L"ftp-send files=%d sent=%d failed=%d bytes=%llu seconds=%.2f MiB/s=%.1f peak-private-MiB=%.1f"
            L" cpu-s/GiB=%.2f\n",
            count, sink.done, sink.failed, (unsigned long long)total, seconds, MiBps(total, seconds), peak.MiB(), cpu);
    return sink.failed ? 1 : 0;
}

sockaddr_in Address(const wchar_t* host, const wchar_t* port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)_wtoi(port));
    // InetPtonW reads dotted IPv4 text and looks nothing up, so a host name does not work here.
    InetPtonW(AF_INET, host, &address.sin_addr);
    return address;
}

// The block size of a raw run in KiB, the client's own when not given.
int BlockBytes(int argc, wchar_t** argv, int at)
{
    int kib = argc > at ? _wtoi(argv[at]) : 0;
    return kib > 0 ? kib * 1024 : int(CFTPClntDataPort::BlockBytes);
}

// Accepts one connection and reads it to its end, in blocks of the given size.
int TcpSink(const wchar_t* host, const wchar_t* port, int block)
{
    UniqueSocket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = Address(host, port);
    if (bind(listener.Get(), (sockaddr*)&address, sizeof address) != 0 || listen(listener.Get(), 1) != 0) return 2;
    wprintf(L"tcp-sink listening\n");
    fflush(stdout);
    UniqueSocket peer(accept(listener.Get(), nullptr, nullptr));
    auto bytes = std::make_unique<char[]>(block);
    uint64_t total = 0;
    ULONGLONG start = GetTickCount64();
    double startCpu = CpuSeconds();
    for (int n; (n = recv(peer.Get(), bytes.get(), block, 0)) > 0;) total += (uint64_t)n;
    double seconds = Seconds(start);
    wprintf(L"tcp-sink bytes=%llu block-KiB=%d seconds=%.2f MiB/s=%.1f cpu-s/GiB=%.2f\n", (unsigned long long)total,
            block / 1024, seconds, MiBps(total, seconds), CpuPerGiB(startCpu, total));
    return 0;
}

// Sends the given number of MiB in blocks of the given size, blocking sends.
int TcpSend(const wchar_t* host, const wchar_t* port, const wchar_t* mib, int block)
{
    UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = Address(host, port);
    if (connect(s.Get(), (sockaddr*)&address, sizeof address) != 0) return 2;
    auto bytes = std::make_unique<char[]>(block);
    uint64_t total = (uint64_t)_wtoi(mib) << 20;
    ULONGLONG start = GetTickCount64();
    double startCpu = CpuSeconds();
    for (uint64_t sent = 0; sent < total;) {
        int n = send(s.Get(), bytes.get(), block, 0);
        if (n <= 0) return 1;
        sent += (uint64_t)n;
    }
    shutdown(s.Get(), SD_SEND);
    char end;
    recv(s.Get(), &end, 1, 0); // the sink's close: everything arrived
    double seconds = Seconds(start);
    wprintf(L"tcp-send bytes=%llu block-KiB=%d seconds=%.2f MiB/s=%.1f cpu-s/GiB=%.2f\n", (unsigned long long)total,
            block / 1024, seconds, MiBps(total, seconds), CpuPerGiB(startCpu, total));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    WinsockSession winsock;
    std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"send" && argc > 4) return Send(argv[2], argv[3], argc - 4, argv + 4);
    if (mode == L"tcpsink" && (argc == 4 || argc == 5)) return TcpSink(argv[2], argv[3], BlockBytes(argc, argv, 4));
    if (mode == L"tcpsend" && (argc == 5 || argc == 6))
        return TcpSend(argv[2], argv[3], argv[4], BlockBytes(argc, argv, 5));
    if (mode == L"rawftp" && argc > 4) return RawFtpSend(argv[2], argv[3], argc - 4, argv + 4);
    fwprintf(stderr, L"usage: ftp_send_bench send HOST PORT FILE... | tcpsink ADDRESS PORT [BLOCK-KIB]"
                     L" | tcpsend HOST PORT MIB [BLOCK-KIB]"
                     L" | rawftp HOST PORT FILE...\n");
    return 2;
}
