#pragma once
// Control client of the simulated radio inside zrdpeerapi.dll. A test drives the radio of
// this machine (the process that hosts it may be another one, such as the tray) through
// the radio's control pipe. Every call returns 0 on success.
#include <windows.h>
#include <string>
#include <vector>

namespace zrdsim {

// One scripted peer.
struct SimPeer {
    std::wstring name;                 // up to 32 characters
    BYTE deviceMac[6] = {};
    BYTE interfaceMac[6] = {};
    DWORD role = 0;                    // 1 it will be group owner, 2 client, 0 undecided
    DWORD wpsMethods = 0x0080;         // advertised methods
    BYTE deviceType[8] = {0x00, 0x50, 0xF2, 0x04, 0x00, 0x01, 0x00, 0x05};
    DWORD channel = 6;
    DWORD channelClass = 81;
    DWORD deviceCapability = 0x25;
    DWORD groupCapability = 0;
    std::vector<BYTE> attributes;      // attribute payload; empty for none
    std::wstring pin;                  // its PIN; empty accepts any PIN
    bool visible = true;               // shows in discovery
    bool acceptLinks = true;           // answer to our link start
};

// Kinds of request a peer sends us.
enum RequestKind : DWORD { RequestConnect = 0, RequestProvisionDiscovery = 1, RequestPersistent = 5 };

struct SimInfo {
    std::wstring machine;
    std::wstring deviceName;
    BYTE deviceMac[6] = {};
    BYTE interfaceMac[6] = {};
    GUID interfaceGuid = {};
    DWORD udpPort = 0;                 // 0 when the radio has no socket
    DWORD badDatagrams = 0;            // datagrams refused as malformed
    DWORD goodDatagrams = 0;
    DWORD linksUp = 0;
};

// Gives this process a radio of its own (machine "<tag>-<process id>", any free UDP port),
// so that test programs running at once never share one. Call before the first library call;
// child processes started afterwards share it.
void UseOwnRadio(const wchar_t* tag);

// Name of this machine's control pipe (from the same settings the library reads).
std::wstring ControlPipeName();

// A peer of that name whose interface MAC is its device MAC with 06 as the first byte.
SimPeer ScriptedPeer(const BYTE mac[6], const wchar_t* name, DWORD wpsMethods = 0x0080 /* push button */);
DWORD AddPeer(const SimPeer& peer);
DWORD RemovePeer(const BYTE mac[6]);
DWORD ShowPeer(const BYTE mac[6], bool visible);
// The peer asks us for a link (kind), with a WPS method and, for PIN methods, its PIN.
DWORD PeerRequest(const BYTE mac[6], DWORD kind, DWORD wpsMethod, const wchar_t* pin);
// How the peer answers our next link start: accept or refuse.
DWORD SetLinkAnswer(const BYTE mac[6], bool accept);
// While held, the peer gives no answer to our link start; on release it answers at once a
// start that is still pending (one stopped meanwhile gets none).
DWORD HoldLinkAnswer(const BYTE mac[6], bool hold);
DWORD DropLink(const BYTE mac[6]);
// The peer joins or leaves the group that we own.
DWORD JoinGroup(const BYTE mac[6]);
DWORD LeaveGroup(const BYTE mac[6]);
DWORD SetAdapter(bool present);
DWORD SetRadio(bool on);
// The radio's own delays, in ms: discovery report, link answer, link completion.
DWORD SetDelays(DWORD discoveryReportMs, DWORD linkAnswerMs, DWORD linkCompleteMs);
// The next call of that name (a per-interface call, e.g. L"LumbraWFDDiscoverStart") does
// nothing and gives this result and reason; status 0 makes it succeed without effect (a call
// that hands out a buffer then fails with ERROR_INVALID_DATA).
DWORD SetNextResult(const wchar_t* call, DWORD status, DWORD reason);
// Raw notification, delivered like any other.
DWORD Inject(DWORD source, DWORD code, const std::vector<BYTE>& data);
// Calls received, one text each: name, then arguments ("LumbraWFDCreateLinkStart 02:1a:..").
DWORD GetCalls(std::vector<std::wstring>* calls);
DWORD ClearCalls();
// True when a call received so far has a text that begins with prefix.
bool CallSeen(const std::wstring& prefix);
// Back to a fresh radio: no scripted peers, no links, adapter present, radio on, default delays.
DWORD Reset();
DWORD GetInfo(SimInfo* info);

} // namespace zrdsim
