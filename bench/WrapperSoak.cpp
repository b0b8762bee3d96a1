// Link up and down, over and over, through the device-API wrapper and the scripted radio;
// handles and private memory must not grow with the cycles.
#include "LumbraWrapper.h"
#include "zrdpeersim.h"

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const BYTE kPeerMac[6] = {0x02, 0xDD, 0x00, 0x00, 0x00, 0x01};
const DWORD kWaitMs = 30000;

struct Usage {
    DWORD handles = 0;
    SIZE_T privateBytes = 0;
};

// Handles in use, counted by asking each handle value: Wine's handle count is always 0.
DWORD CountHandles()
{
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    if (count) return count;
    for (ULONG_PTR value = 4; value < 0x40000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

Usage Sample()
{
    Usage u;
    u.handles = CountHandles();
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof(counters)))
        u.privateBytes = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
    return u;
}

// The radio serves its control pipe in this process, with a pipe and a thread per call that
// close a moment after the call: the lowest of a few samples leaves those out.
Usage Measure()
{
    Usage low = Sample();
    for (int i = 0; i < 5; ++i) {
        Sleep(100);
        Usage u = Sample();
        if (u.handles < low.handles) low.handles = u.handles;
        if (u.privateBytes < low.privateBytes) low.privateBytes = u.privateBytes;
    }
    return low;
}

bool WaitStatus(CLumbraWrapper* w, DWORD status)
{
    DWORD index = CLumbraWrapper::EventStatusSet;
    for (;;) {
        w->SetDeviceEvent(false, index);
        if (w->GetLocalDeviceConnectionStatus() == status) return true;
        if (w->WaitDeviceEvents(&index, 1, kWaitMs) != 0) return false;
    }
}

// One link up and down; the peer ends it on even cycles, we do on odd ones.
bool Cycle(CLumbraWrapper* w, int n)
{
    auto peer = std::make_shared<CLUMBRA_WFD_PEER_INFO>();
    memcpy(peer->DeviceMac, kPeerMac, 6);
    peer->FullName = peer->DisplayName = L"Soak peer";
    w->AddPeerRecord(peer); // the link's end removed it
    if (!w->CreateLink(kPeerMac) || !WaitStatus(w, CLumbraWrapper::StatusConnected)) return false;
    if (n % 2 == 0) {
        if (zrdsim::DropLink(kPeerMac) != 0) return false;
    } else if (!w->StopLink()) {
        return false;
    }
    bool down = WaitStatus(w, CLumbraWrapper::StatusAvailable);
    // What the tray's device handler takes: group-owner joins and leaves.
    LumbraGOPeerStatePtr state;
    while (w->GetGOPeerState(state, true)) {
    }
    zrdsim::ClearCalls(); // the radio's own call log lives in this process
    return down;
}

double Percent(double before, double after)
{
    return before ? (after - before) * 100.0 / before : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    int cycles = argc > 1 ? atoi(argv[1]) : 1000;
    if (cycles < 20) cycles = 20;
    zrdsim::UseOwnRadio(L"soak");
    // The stop's pause is the wrapper's own; scaled down unless asked otherwise.
    if (!GetEnvironmentVariableW(L"HALCYX_TIMING_SCALE", nullptr, 0))
        SetEnvironmentVariableW(L"HALCYX_TIMING_SCALE", L"0.01");

    CLumbraWrapper* w = CLumbraWrapper::GetInstance();
    if (!w || zrdsim::Reset() != 0 || zrdsim::SetDelays(1, 1, 1) != 0) {
        fwprintf(stderr, L"no wrapper or radio\n");
        return 2;
    }
    zrdsim::SimPeer peer;
    peer.name = L"Soak peer";
    memcpy(peer.deviceMac, kPeerMac, 6);
    memcpy(peer.interfaceMac, kPeerMac, 6);
    peer.interfaceMac[0] = 0x06;
    if (zrdsim::AddPeer(peer) != 0 || !WaitStatus(w, CLumbraWrapper::StatusAvailable)) {
        fwprintf(stderr, L"radio not available\n");
        return 2;
    }

    Usage first, half;
    ULONGLONG start = GetTickCount64();
    for (int n = 0; n < cycles; ++n) {
        if (!Cycle(w, n)) {
            fwprintf(stderr, L"cycle %d failed\n", n + 1);
            return 1;
        }
        if (n == 9) first = Measure();
        if (n == cycles / 2 - 1) half = Measure();
    }
    Usage last = Measure();
    double seconds = (GetTickCount64() - start) / 1000.0;
    double handleChange = Percent(first.handles, last.handles);
    double memoryChange = Percent((double)first.privateBytes, (double)last.privateBytes);
    wprintf(L"cycles: %d in %.1f s\n", cycles, seconds);
    wprintf(L"after 10 cycles: handles %lu, private bytes %llu\n", first.handles,
            (unsigned long long)first.privateBytes);
    wprintf(L"after %d cycles: handles %lu, private bytes %llu\n", cycles / 2, half.handles,
            (unsigned long long)half.privateBytes);
    wprintf(L"after %d cycles: handles %lu, private bytes %llu\n", cycles, last.handles,
            (unsigned long long)last.privateBytes);
    wprintf(L"change since 10 cycles: handles %+.2f%%, private bytes %+.2f%%\n", handleChange, memoryChange);
    wprintf(L"change over the second half: handles %+.2f%%, private bytes %+.2f%%\n",
            Percent(half.handles, last.handles), Percent((double)half.privateBytes, (double)last.privateBytes));
    bool steady = handleChange <= 1.0 && handleChange >= -1.0 && memoryChange <= 1.0 && memoryChange >= -1.0;
    wprintf(L"%ls\n", steady ? L"steady" : L"GROWING");
    return steady ? 0 : 1;
}
