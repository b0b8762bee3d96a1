#pragma once
// Operations carried by the control pipe. A request is u32 op then its fields; the answer is
// u32 status, u32 reason, then a payload blob. Frames are u32 length + body.
#include "Wire.h"
#include "zrdpeersim.h"

namespace zrdsim {

enum Op : DWORD {
    OpLog = 1,
    OpEnum,
    OpIntfQuery,
    OpWfdQuery,
    OpWfdSet,
    OpDiscStart,
    OpDiscStop,
    OpDiscResult,
    OpLinkStart,
    OpLinkStop,
    OpAcceptLink,
    OpAcceptProvDisc,
    OpWaitComplete,
    OpStatus,
    OpListen,  // a program registered for notifications: the radio becomes discoverable
    OpAdapter, // the adapter list for the library itself, not recorded as a call
    OpSubscribe = 50,
    SimOpAddPeer = 100,
    SimOpRemovePeer,
    SimOpShowPeer,
    SimOpPeerRequest,
    SimOpLinkAnswer,
    SimOpDropLink,
    SimOpJoin,
    SimOpLeave,
    SimOpAdapter,
    SimOpRadio,
    SimOpDelays,
    SimOpInject,
    SimOpCalls,
    SimOpClearCalls,
    SimOpReset,
    SimOpInfo,
    SimOpNextResult,
    SimOpHoldAnswer,
};

// The calls whose next result a test can script, by their exported names.
struct OpName {
    Op op;
    const wchar_t* name;
};
constexpr OpName ScriptableCalls[] = {
    {OpIntfQuery, L"LumbraInterfaceQueryProperty"},
    {OpWfdQuery, L"LumbraWFDQueryProperty"},
    {OpWfdSet, L"LumbraWFDSetProperty"},
    {OpDiscStart, L"LumbraWFDDiscoverStart"},
    {OpDiscStop, L"LumbraWFDDiscoverStop"},
    {OpDiscResult, L"LumbraWFDDiscoverGetResult"},
    {OpLinkStart, L"LumbraWFDCreateLinkStart"},
    {OpLinkStop, L"LumbraWFDCreateLinkStop"},
    {OpAcceptLink, L"LumbraWFDAcceptRejectCreateLink"},
    {OpAcceptProvDisc, L"LumbraWFDAcceptRejectProvDisRequest"},
    {OpWaitComplete, L"LumbraWFDWaitForPeerCompleteCreateLink"},
    {OpStatus, L"LumbraWFDQueryStatus"},
};

constexpr DWORD MaxFrame = 4 * 1024 * 1024;
constexpr size_t MaxName = 32;
constexpr size_t MaxPin = 9;
constexpr size_t MaxAttributes = 512;

struct Response {
    DWORD status = 0;
    DWORD reason = 0;
    Bytes payload;
};

inline Bytes EncodeResponse(const Response& r)
{
    Writer w;
    w.U32(r.status).U32(r.reason).Blob(r.payload);
    return w.Get();
}

inline bool DecodeResponse(const Bytes& b, Response* r)
{
    Reader rd(b);
    r->status = rd.U32();
    r->reason = rd.U32();
    r->payload = rd.Blob(MaxFrame);
    return rd.AtEnd();
}

inline void WritePeer(Writer& w, const SimPeer& p)
{
    w.Text(p.name.substr(0, MaxName)).Raw(p.deviceMac, 6).Raw(p.interfaceMac, 6);
    w.U32(p.role).U32(p.wpsMethods).Raw(p.deviceType, 8).U32(p.channel).U32(p.channelClass);
    w.U32(p.deviceCapability).U32(p.groupCapability).Blob(p.attributes).Text(p.pin.substr(0, MaxPin));
    w.U8(p.visible ? 1 : 0).U8(p.acceptLinks ? 1 : 0);
}

inline bool ReadPeer(Reader& r, SimPeer* p)
{
    p->name = r.Text(MaxName);
    r.Raw(p->deviceMac, 6);
    r.Raw(p->interfaceMac, 6);
    p->role = r.U32();
    p->wpsMethods = r.U32();
    r.Raw(p->deviceType, 8);
    p->channel = r.U32();
    p->channelClass = r.U32();
    p->deviceCapability = r.U32();
    p->groupCapability = r.U32();
    p->attributes = r.Blob(MaxAttributes);
    p->pin = r.Text(MaxPin);
    p->visible = r.U8() != 0;
    p->acceptLinks = r.U8() != 0;
    return r.Ok();
}

} // namespace zrdsim
