// Control client of the simulated radio: each call is one request on the control pipe.
#include "Config.h"
#include "Pipe.h"
#include "zrdpeersim.h"

namespace zrdsim {

namespace {

// Folds two outcomes into one DWORD: a failed exchange gives ERROR_PIPE_NOT_CONNECTED and leaves
// out untouched, while a completed one gives the status the radio answered with. A filled out
// therefore does not mean success, so callers test the return value before they read the payload.
DWORD Send(const Writer& w, Response* out = nullptr)
{
    Response r;
    if (!TransactOnce(ControlPipeName(), w.Get(), &r))
        return ERROR_PIPE_NOT_CONNECTED;
    if (out)
        *out = std::move(r);
    return r.status;
}

// An operation without arguments.
DWORD SendOp(DWORD op, Response* out = nullptr)
{
    Writer w;
    w.U32(op);
    return Send(w, out);
}

// Starts a request that acts on one peer: the operation, then the six MAC bytes. Callers chain
// further arguments onto the returned temporary and pass it to Send in the same expression, which
// keeps it alive for the call.
Writer With(DWORD op, const BYTE mac[6])
{
    Writer w;
    w.U32(op).Raw(mac, 6);
    return w;
}

} // namespace

void UseOwnRadio(const wchar_t* tag)
{
    wchar_t name[96];
    // The process id keeps processes with the same tag apart: a null tag in process 1234 gives
    // "test-1234". _TRUNCATE cuts a longer result to 95 characters instead of failing.
    _snwprintf_s(name, 96, _TRUNCATE, L"%ls-%lu", tag ? tag : L"test", GetCurrentProcessId());
    SetEnvironmentVariableW(L"ZRDPEERSIM_MACHINE", name);
    SetEnvironmentVariableW(L"ZRDPEERSIM_PORT", L"0");
}

// A failed GetCalls also counts as not seen, so false does not prove that the radio was reached.
bool CallSeen(const std::wstring& prefix)
{
    std::vector<std::wstring> calls;
    if (GetCalls(&calls) != 0) return false;
    for (const auto& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

SimPeer ScriptedPeer(const BYTE mac[6], const wchar_t* name, DWORD wpsMethods)
{
    SimPeer p;
    p.name = name;
    memcpy(p.deviceMac, mac, 6);
    memcpy(p.interfaceMac, mac, 6);
    // Only the first byte sets the two addresses apart: device 02:11:22:33:44:55 gets interface
    // 06:11:22:33:44:55.
    p.interfaceMac[0] = 0x06;
    p.wpsMethods = wpsMethods;
    return p;
}

std::wstring ControlPipeName()
{
    return PipeNameFor(MachineName());
}

DWORD AddPeer(const SimPeer& peer)
{
    Writer w;
    w.U32(SimOpAddPeer);
    WritePeer(w, peer);
    return Send(w);
}

DWORD RemovePeer(const BYTE mac[6]) { return Send(With(SimOpRemovePeer, mac)); }

DWORD ShowPeer(const BYTE mac[6], bool visible) { return Send(With(SimOpShowPeer, mac).U8(visible ? 1 : 0)); }

DWORD PeerRequest(const BYTE mac[6], DWORD kind, DWORD wpsMethod, const wchar_t* pin)
{
    // A null PIN travels as an empty text, so the field is present either way. With an eight-digit
    // PIN the request has 4 + 6 + 4 + 4 + 4 + 16 = 38 bytes.
    return Send(With(SimOpPeerRequest, mac).U32(kind).U32(wpsMethod).Text(pin ? pin : L""));
}

DWORD SetLinkAnswer(const BYTE mac[6], bool accept) { return Send(With(SimOpLinkAnswer, mac).U8(accept ? 1 : 0)); }

DWORD HoldLinkAnswer(const BYTE mac[6], bool hold) { return Send(With(SimOpHoldAnswer, mac).U8(hold ? 1 : 0)); }

DWORD DropLink(const BYTE mac[6]) { return Send(With(SimOpDropLink, mac)); }

DWORD JoinGroup(const BYTE mac[6]) { return Send(With(SimOpJoin, mac)); }

DWORD LeaveGroup(const BYTE mac[6]) { return Send(With(SimOpLeave, mac)); }

DWORD SetAdapter(bool present)
{
    Writer w;
    w.U32(SimOpAdapter).U8(present ? 1 : 0);
    return Send(w);
}

DWORD SetRadio(bool on)
{
    Writer w;
    w.U32(SimOpRadio).U8(on ? 1 : 0);
    return Send(w);
}

DWORD SetDelays(DWORD discoveryReportMs, DWORD linkAnswerMs, DWORD linkCompleteMs)
{
    Writer w;
    w.U32(SimOpDelays).U32(discoveryReportMs).U32(linkAnswerMs).U32(linkCompleteMs);
    return Send(w);
}

// Looks the name up by exact, case-sensitive match. A null or unknown name returns from here
// without a request being sent.
DWORD SetNextResult(const wchar_t* call, DWORD status, DWORD reason)
{
    for (const OpName& c : ScriptableCalls) {
        if (call && wcscmp(call, c.name) == 0) {
            Writer w;
            w.U32(SimOpNextResult).U32(c.op).U32(status).U32(reason);
            return Send(w);
        }
    }
    return ERROR_INVALID_PARAMETER;
}

DWORD Inject(DWORD source, DWORD code, const std::vector<BYTE>& data)
{
    Writer w;
    w.U32(SimOpInject).U32(source).U32(code).Blob(data);
    return Send(w);
}

DWORD GetCalls(std::vector<std::wstring>* calls)
{
    Response r;
    DWORD rc = SendOp(SimOpCalls, &r);
    if (rc)
        return rc;
    Reader rd(r.payload);
    DWORD n = rd.U32();
    calls->clear();
    // Testing Ok stops a wrong count from running on after the payload is used up. With a count of
    // 3 and two texts, the third read fails and AtEnd turns the reply into ERROR_INVALID_DATA.
    for (DWORD i = 0; i < n && rd.Ok(); ++i)
        calls->push_back(rd.Text(256));
    return rd.AtEnd() ? 0 : ERROR_INVALID_DATA;
}

DWORD ClearCalls()
{
    return SendOp(SimOpClearCalls);
}

DWORD Reset()
{
    return SendOp(SimOpReset);
}

DWORD GetInfo(SimInfo* info)
{
    Response r;
    DWORD rc = SendOp(SimOpInfo, &r);
    if (rc)
        return rc;
    Reader rd(r.payload);
    info->machine = rd.Text(256);
    info->deviceName = rd.Text(32);
    rd.Raw(info->deviceMac, 6);
    rd.Raw(info->interfaceMac, 6);
    rd.Raw(&info->interfaceGuid, sizeof(GUID));
    info->udpPort = rd.U32();
    info->badDatagrams = rd.U32();
    info->goodDatagrams = rd.U32();
    info->linksUp = rd.U32();
    // One test covers all the reads, because a failed read makes the later ones fail too, leaving
    // zeros or empty text. Left-over bytes are also an error.
    return rd.AtEnd() ? 0 : ERROR_INVALID_DATA;
}

} // namespace zrdsim
