// A small program on the library, for tests that need it in a process of its own or on
// another simulated machine. Exit code: 0 done, 2 the link was refused, 1 anything else.
//   zrdpeerprobe discover NAME MAC       wait until discovery shows that peer
//   zrdpeerprobe link NAME MAC [PIN]     discover it, link (push button, or our PIN shown)
//   zrdpeerprobe answer [PIN]            accept the first request (with that PIN), complete it
//   zrdpeerprobe arrivals N              wait for N adapter arrivals in all (the radio restarts)
#include "Recorder.h"
#include "zrdpeerapi.h"
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr DWORD WaitMs = 30000;

// The address of rec is handed to the library as callback context, so a Session must not be moved
// or destroyed while callbacks can arrive.
struct Session {
    LUMBRA_HANDLE handle = nullptr;
    GUID guid = {};
    Recorder rec;
};

// "02:33:00:00:01:01" gives {0x02, 0x33, 0, 0, 1, 1}. The values go through unsigned because %x
// writes a whole unsigned int, more than a BYTE holds. On failure mac is left as it was.
bool ParseMac(const wchar_t* text, BYTE mac[6])
{
    unsigned v[6];
    if (swscanf(text, L"%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<BYTE>(v[i]);
    return true;
}

bool Open(Session& s)
{
    DWORD version = 0;
    if (LumbraOpenHandle(LUMBRA_CLIENT_VERSION, 0, &version, &s.handle) || version < LUMBRA_CLIENT_VERSION)
        return false;
    // Registration has to precede the wait below, which learns the adapter's GUID from the arrival
    // notification; the later calls on the adapter need that GUID.
    if (LumbraRegisterNotification(s.handle, LUMBRA_NOTIFICATION_MASK_ALL, Recorder::Callback, &s.rec, 0))
        return false;
    Seen arrival;
    if (!s.rec.WaitFor([](const Seen& n) { return n.Is(LUMBRA_SOURCE_INTERFACE, 0) && n.Word(0) == 1; }, &arrival))
        return false;
    s.guid = arrival.guid;
    return true;
}

bool Discover(Session& s, const wchar_t* name, const BYTE mac[6], LUMBRA_WFD_PEER_DESCRIPTION* found)
{
    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    DWORD reason = 0;
    if (LumbraWFDDiscoverStart(s.handle, &s.guid, &params, &reason, 0))
        return false;
    ULONGLONG end = GetTickCount64() + WaitMs;
    while (GetTickCount64() < end) {
        // The result is ignored on purpose: a notification only shortens the pause. The list is
        // read after at most a second either way, so a missed one costs little.
        s.rec.WaitFor([](const Seen& n) { return n.Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_DISCOVERY) && n.Word(0) == 1; },
                      nullptr, 1000);
        LUMBRA_WFD_DISCOVERY_RESULT* result = nullptr;
        if (LumbraWFDDiscoverGetResult(s.handle, &s.guid, &result, 0))
            continue;
        bool hit = false;
        for (DWORD i = 0; i < result->Count && !hit; ++i) {
            const LUMBRA_WFD_PEER_DESCRIPTION& d = result->Peers[i];
            // Either address will do: a peer with device address 02:33:00:00:00:01 and interface
            // address 02:33:00:00:01:01 is found by both. The name must match as well.
            if (wcsncmp(d.DeviceName, name, 33) == 0 &&
                (memcmp(d.DeviceMac, mac, 6) == 0 || memcmp(d.InterfaceMac, mac, 6) == 0)) {
                *found = d;
                // The copy outlives the result list, which is freed below, so it must not keep a
                // pointer that came with it.
                found->AttributeBlob = nullptr;
                hit = true;
            }
        }
        LumbraFreeMemory(result);
        if (hit) {
            LumbraWFDDiscoverStop(s.handle, &s.guid, &reason, 0);
            wprintf(L"found %ls\n", name);
            return true;
        }
    }
    return false;
}

// The outcome of a link: 0 up, 2 refused, 1 nothing within the wait.
int Outcome(Session& s)
{
    Seen n;
    // Waits for either ending at once, so a refusal is reported when it comes instead of after the
    // full 30 seconds.
    if (!s.rec.WaitFor([](const Seen& x) {
            return x.IsState(LUMBRA_WFD_STATE_CONNECTED, LUMBRA_WFD_REASON_LINK) ||
                   x.IsConnecting(LUMBRA_CONN_REASON_FAILED);
        }, &n, WaitMs))
        return 1;
    // Only two kinds pass the filter above, so the code tells them apart: 0 is taken as the state
    // change to connected, anything else as the failure.
    wprintf(n.Is(LUMBRA_SOURCE_WFD, 0) ? L"link up\n" : L"link refused\n");
    return n.Is(LUMBRA_SOURCE_WFD, 0) ? 0 : 2;
}

int Link(Session& s, const wchar_t* name, const BYTE mac[6], const wchar_t* pin)
{
    DWORD reason = 0;
    if (pin) {
        auto* wps = static_cast<LUMBRA_WFD_WPS_PROPERTY*>(LumbraAllocateMemory(sizeof(LUMBRA_WFD_WPS_PROPERTY)));
        wps->WpsConfigMethod = LUMBRA_WPS_DISPLAY;
        wcsncpy_s(wps->Pin, pin, _TRUNCATE);
        // The return code is kept so that wps is freed on both paths before the check. Without a
        // PIN this whole step is left out and no WPS property is set.
        DWORD rc = LumbraWFDSetProperty(s.handle, &s.guid, LUMBRA_WFD_PROP_WPS, sizeof(*wps), wps, &reason, 0);
        LumbraFreeMemory(wps);
        if (rc)
            return 1;
    }
    LUMBRA_WFD_PEER_DESCRIPTION peer;
    if (!Discover(s, name, mac, &peer))
        return 1;
    // Drops what discovery left in the recorder, so Outcome judges only what follows the link
    // start. It must stay before that call, or a quick outcome could be skipped too.
    s.rec.Skip();
    if (LumbraWFDCreateLinkStart(s.handle, &s.guid, &peer, &reason, 0))
        return 1;
    return Outcome(s);
}

int Answer(Session& s, const wchar_t* pin)
{
    Seen request;
    // Waits 60 seconds, since a probe on the asking side may itself spend up to 30 in Discover
    // first.
    if (!s.rec.WaitFor([](const Seen& n) { return n.IsConnecting(LUMBRA_CONN_REASON_REQUEST); }, &request, WaitMs * 2))
        return 1;
    // Connecting() is null unless the data has the structure's size; IsConnecting has already
    // required 1072 bytes. The precision of 32 bounds how much of the name is read.
    wprintf(L"request from %.32ls\n", request.Connecting()->Peer.DeviceName);
    LUMBRA_WFD_PEER_DESCRIPTION peer = request.Connecting()->Peer;
    DWORD reason = 0;
    if (LumbraWFDAcceptRejectCreateLink(s.handle, &s.guid, &peer, TRUE, pin, &reason, 0) || reason)
        return 1;
    Seen n;
    // No Skip here: the read position stands just after the request, so a reply that arrived
    // during the accept call is still found.
    if (!s.rec.WaitFor([](const Seen& x) {
            return x.Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_PEER_READY) || x.IsConnecting(LUMBRA_CONN_REASON_FAILED);
        }, &n, WaitMs))
        return 1;
    if (!n.Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_PEER_READY)) {
        wprintf(L"link refused\n");
        return 2;
    }
    // The link is completed only once the peer is ready; a failure before that has already
    // returned 2.
    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    if (LumbraWFDWaitForPeerCompleteCreateLink(s.handle, &s.guid, &peer, pin, &params, &reason, 0))
        return 1;
    return Outcome(s);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Unbuffered, so lines already printed are not lost if the process is terminated from outside.
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::wstring cmd = argc > 1 ? argv[1] : L"";
    Session s;
    BYTE mac[6] = {};
    int rc = 1;
    if (!Open(s)) {
        wprintf(L"no adapter\n");
    } else if (cmd == L"discover" && argc == 4 && ParseMac(argv[3], mac)) {
        LUMBRA_WFD_PEER_DESCRIPTION peer;
        rc = Discover(s, argv[2], mac, &peer) ? 0 : 1;
    } else if (cmd == L"link" && (argc == 4 || argc == 5) && ParseMac(argv[3], mac)) {
        rc = Link(s, argv[2], mac, argc == 5 ? argv[4] : nullptr);
    } else if (cmd == L"arrivals" && argc == 3) {
        // The first came with the registration.
        rc = 0;
        // Open has consumed one arrival, so "arrivals 2" waits for one more, and 1 or less
        // succeeds at once. Each arrival gets its own 30 seconds.
        for (int i = _wtoi(argv[2]); i > 1 && rc == 0; --i)
            rc = s.rec.WaitFor([](const Seen& n) { return n.Is(LUMBRA_SOURCE_INTERFACE, 0) && n.Word(0) == 1; }, nullptr,
                               WaitMs) ? 0 : 1;
    } else if (cmd == L"answer" && (argc == 2 || argc == 3)) {
        rc = Answer(s, argc == 3 ? argv[2] : nullptr);
    } else {
        wprintf(L"usage: zrdpeerprobe discover NAME MAC | link NAME MAC [PIN] | answer [PIN]\n");
    }
    // A refused link returns 2 and has printed its own line.
    if (rc == 1)
        wprintf(L"failed\n");
    fflush(stdout);
    // The radio's threads are never joined; end without running them down.
    ExitProcess(static_cast<UINT>(rc));
}
