#pragma once
// Building the library's records, and the status and reason values it gives.
//
// Results (return values): 0 success; ERROR_INVALID_PARAMETER (87) null or malformed argument;
// ERROR_INVALID_HANDLE (6) unknown or closed handle; ERROR_NOT_FOUND (1168) unknown interface
// or peer; ERROR_NOT_READY (21) adapter removed, radio off, or the library uninitialised;
// ERROR_INVALID_STATE (5023) the peer is not in a state for the call (no request to answer,
// nothing to complete); ERROR_BUSY (170) a link with that peer is already pending or up;
// ERROR_PIPE_NOT_CONNECTED (233) the radio of this machine cannot be reached;
// ERROR_NOT_ENOUGH_MEMORY (8).
// Reasons (out parameter, 0 on success) are the Reason values below.
#include "Protocol.h"
#include "zrdpeerapi.h"

namespace zrdsim {

enum Reason : DWORD {
    ReasonNone = 0,
    ReasonBadArgument = 1,
    ReasonUnknownInterface = 2,
    ReasonRadioOff = 3,
    ReasonUnknownPeer = 4,
    ReasonWrongState = 5,
    ReasonUninitialized = 6,
    ReasonNoRadio = 7,
    ReasonDiscoveryRunning = LUMBRA_REASON_DISCOVERY_RUNNING, // not given: a start restarts discovery
    ReasonBusy = 9,
    ReasonNoMemory = 10,
};

struct Notification {
    DWORD source = 0;
    DWORD code = 0;
    GUID guid = {};
    Bytes data;
    ULONG_PTR target = 0; // one handle only (arrival after registration), 0 for all
};

inline void FillDescription(const SimPeer& p, LUMBRA_WFD_PEER_DESCRIPTION* d)
{
    memset(d, 0, sizeof(*d));
    size_t n = p.name.size() < 32 ? p.name.size() : 32;
    memcpy(d->DeviceName, p.name.data(), n * sizeof(wchar_t));
    memcpy(d->DeviceMac, p.deviceMac, 6);
    memcpy(d->InterfaceMac, p.interfaceMac, 6);
    d->ChannelClass = p.channelClass;
    d->Channel = p.channel;
    d->DeviceRole = p.role;
    d->WpsConfigMethods = p.wpsMethods;
    d->DeviceCapability = p.deviceCapability;
    d->GroupCapability = p.groupCapability;
    memcpy(d->PrimaryDeviceType, p.deviceType, 8);
}

inline Bytes StateChangeData(DWORD state, DWORD reason, const BYTE* peerMac, bool weAreOwner)
{
    LUMBRA_WFD_STATE_CHANGE s = {};
    s.State = state;
    s.Reason = reason;
    if (peerMac) {
        s.HasPersistentData = 1;
        s.Block.GroupOwner = weAreOwner ? 1 : 0;
        memcpy(s.Block.PeerMac, peerMac, 6);
    }
    const BYTE* b = reinterpret_cast<const BYTE*>(&s);
    return Bytes(b, b + sizeof(s));
}

inline Bytes ConnectingInfoData(DWORD reason, const SimPeer& peer, DWORD method, const std::wstring& pin)
{
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE c = {};
    c.Reason = reason;
    FillDescription(peer, &c.Peer);
    c.WpsConfigMethod = method;
    size_t n = pin.size() < 9 ? pin.size() : 9;
    memcpy(c.Pin, pin.data(), n * sizeof(wchar_t));
    const BYTE* b = reinterpret_cast<const BYTE*>(&c);
    return Bytes(b, b + sizeof(c));
}

inline Bytes GoPeerData(const BYTE* mac, DWORD state)
{
    LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE g = {};
    memcpy(g.PeerMac, mac, 6);
    g.State = state;
    const BYTE* b = reinterpret_cast<const BYTE*>(&g);
    return Bytes(b, b + sizeof(g));
}

inline Bytes Words(DWORD a)
{
    return Bytes(reinterpret_cast<const BYTE*>(&a), reinterpret_cast<const BYTE*>(&a) + 4);
}

inline Bytes Words(DWORD a, DWORD b)
{
    Bytes v = Words(a);
    Bytes w = Words(b);
    v.insert(v.end(), w.begin(), w.end());
    return v;
}

} // namespace zrdsim
