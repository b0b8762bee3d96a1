// The control operations: scripted peers and adapter events for tests.
#include "EngineHelpers.h"
#include "MachineLink.h"
#include <algorithm>

namespace zrdsim {

using namespace engine;

// Changes the radio's state on request and answers with a status. Control looks the operation
// number up in a table, finds the named peer where the entry needs one, and runs the handler,
// which takes its own arguments from the same Reader. The handlers work on the shared peer map and
// settings, so the engine's lock must be held throughout. Link changes go through LinkUp, LinkDown
// and SetPhase, and notifications through Emit.
Response Engine::Info()
{
    Writer w;
    // The name may fill all 32 characters with no terminator, so the length is bounded here.
    w.Text(m_config.machine).Text(std::wstring(m_deviceName, wcsnlen(m_deviceName, 32)));
    w.Raw(m_config.deviceMac, 6).Raw(m_config.interfaceMac, 6).Raw(&m_config.interfaceGuid, sizeof(GUID));
    w.U32(m_link ? m_link->Port() : 0).U32(m_badDatagrams).U32(m_goodDatagrams).U32(m_linksUp);
    return Ok(w.Get());
}

// Adding a MAC that is already known replaces that peer entirely, including its phase, PIN and
// held answer.
Response Engine::CtlAddPeer(Reader& r, Peer*)
{
    SimPeer spec;
    if (!ReadPeer(r, &spec) || !r.AtEnd() || IsZeroMac(spec.deviceMac) || spec.name.empty())
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    Key key = KeyOf(spec.deviceMac);
    // Creates a default entry for a new MAC; its phase is None, so the link check below passes it
    // by.
    Peer& peer = m_peers[key];
    if (peer.phase == Phase::Up)
        LinkDown(peer, false);
    peer = Peer();
    peer.spec = spec;
    ReportResultsIfDiscovering();
    return Ok();
}

Response Engine::CtlRemovePeer(Reader&, Peer* p)
{
    // The link must come down before the erase, because p points into the map and dangles
    // afterwards.
    LinkDown(*p, false);
    m_peers.erase(KeyOf(p->spec.deviceMac));
    return Ok();
}

Response Engine::CtlShowPeer(Reader& r, Peer* p)
{
    bool visible = r.U8() != 0;
    if (!r.AtEnd())
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    // Only a change from hidden to visible counts: showing a peer twice reports once, and hiding
    // it reports nothing.
    bool appears = visible && !p->spec.visible;
    p->spec.visible = visible;
    if (appears)
        ReportResultsIfDiscovering();
    return Ok();
}

Response Engine::CtlPeerRequest(Reader& r, Peer* p)
{
    DWORD kind = r.U32();
    DWORD method = r.U32();
    std::wstring pin = r.Text(MaxPin);
    if (!r.AtEnd() || (kind != RequestConnect && kind != RequestProvisionDiscovery && kind != RequestPersistent))
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    // A request can't overlap another exchange with the same peer, so any phase but None is
    // refused and the peer stays unchanged.
    if (p->phase != Phase::None)
        return Fail(ERROR_BUSY, ReasonBusy);
    SetPhase(*p, Phase::Requested);
    p->kind = kind;
    p->method = method;
    p->pin = pin;
    Emit(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_CONNECTING_INFO, ConnectingInfoData(kind, p->spec, method, pin));
    return Ok();
}

Response Engine::CtlLinkAnswer(Reader& r, Peer* p)
{
    p->spec.acceptLinks = r.U8() != 0;
    return r.AtEnd() ? Ok() : Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
}

Response Engine::CtlHoldAnswer(Reader& r, Peer* p)
{
    bool hold = r.U8() != 0;
    if (!r.AtEnd())
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    p->holdAnswer = hold;
    // Releasing the hold gives the answer at once if one fell due meanwhile; otherwise it only
    // clears the flag.
    if (!hold && p->answerDue)
        ScriptedAnswer(*p);
    return Ok();
}

Response Engine::CtlDropLink(Reader&, Peer* p)
{
    if (p->phase != Phase::Up)
        return Fail(ERROR_INVALID_STATE, ReasonWrongState);
    LinkDown(*p, true);
    return Ok();
}

// Brings the link up directly from any phase but Up, with this machine as owner, which is what
// CtlLeave later requires.
Response Engine::CtlJoin(Reader&, Peer* p)
{
    if (p->phase == Phase::Up)
        return Fail(ERROR_BUSY, ReasonBusy);
    p->weAreOwner = true;
    LinkUp(*p);
    return Ok();
}

Response Engine::CtlLeave(Reader&, Peer* p)
{
    // Differs from CtlDropLink only in also requiring that this machine owns the link.
    if (p->phase != Phase::Up || !p->weAreOwner)
        return Fail(ERROR_INVALID_STATE, ReasonWrongState);
    LinkDown(*p, true);
    return Ok();
}

Response Engine::CtlAdapter(Reader& r, Peer*)
{
    return SwitchInterface(r, m_adapterPresent, LUMBRA_INTF_CODE_ARRIVAL_REMOVAL,
                           [](bool on) { return Words(on ? LUMBRA_INTF_ARRIVAL : LUMBRA_INTF_REMOVAL); });
}

Response Engine::CtlRadio(Reader& r, Peer*)
{
    return SwitchInterface(r, m_radioOn, LUMBRA_INTF_CODE_RADIO_STATE,
                           [](bool on) { return Words(on ? LUMBRA_RADIO_ON : LUMBRA_RADIO_OFF, LUMBRA_RADIO_ON); });
}

// The state argument refers to the engine's own flag, and data builds the event's payload for the
// new value. The old value isn't compared, so switching on twice emits two events.
Response Engine::SwitchInterface(Reader& r, bool& state, DWORD code, Bytes (*data)(bool on))
{
    bool on = r.U8() != 0;
    if (!r.AtEnd())
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    // Links and exchanges are dropped while the flag still holds its old value; the event goes out
    // last, once the new state is in place.
    if (!on)
        DropAll();
    state = on;
    Emit(LUMBRA_SOURCE_INTERFACE, code, data(on));
    return Ok();
}

Response Engine::CtlDelays(Reader& r, Peer*)
{
    DWORD report = r.U32(), answer = r.U32(), complete = r.U32();
    // All three values are checked before any is stored, so one delay above MaxDelayMs leaves the
    // others unchanged too. MaxDelayMs itself is accepted.
    if (!r.AtEnd() || report > MaxDelayMs || answer > MaxDelayMs || complete > MaxDelayMs)
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    m_reportDelayMs = report;
    m_answerDelayMs = answer;
    m_completeDelayMs = complete;
    return Ok();
}

Response Engine::CtlInject(Reader& r, Peer*)
{
    DWORD source = r.U32(), code = r.U32();
    Bytes data = r.Blob(64 * 1024);
    if (!r.AtEnd())
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    Emit(source, code, std::move(data));
    return Ok();
}

Response Engine::CtlCalls(Reader&, Peer*)
{
    Writer w;
    // The count goes first so that the caller knows how many texts follow; an empty log gives just
    // 0.
    w.U32(static_cast<DWORD>(m_calls.size()));
    for (auto& c : m_calls)
        w.Text(c);
    return Ok(w.Get());
}

Response Engine::CtlClearCalls(Reader&, Peer*)
{
    m_calls.clear();
    return Ok();
}

// Scripted peers are erased, while peers announced by other machines stay known but return to
// phase None.
Response Engine::CtlReset(Reader&, Peer*)
{
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        if (it->second.remote) {
            // The phase change also bumps the peer's gen, so timers started earlier no longer act
            // on it.
            SetPhase(it->second, Phase::None);
            ++it;
        } else {
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
            it = m_peers.erase(it);
        }
    }
    DropAll();
    m_adapterPresent = true;
    m_radioOn = true;
    m_reportDelayMs = 50;
    m_answerDelayMs = 50;
    m_completeDelayMs = 20;
    memset(m_deviceName, 0, sizeof(m_deviceName));
    // Copies at most 32 characters. A shorter name ends in the zeros set above; one of 32 or more
    // leaves no terminator, which Info allows for.
    memcpy(m_deviceName, m_config.deviceName.data(), (std::min)(m_config.deviceName.size(), size_t(32)) * sizeof(wchar_t));
    memset(m_text, 0, sizeof(m_text));
    m_intent = LUMBRA_GO_INTENT_DEFAULT;
    m_wpsMethod = LUMBRA_WPS_PUSHBUTTON;
    m_pin.clear();
    m_persistent.clear();
    m_calls.clear();
    m_nextResults.clear();
    return Ok();
}

Response Engine::CtlInfo(Reader&, Peer*)
{
    return Info();
}

Response Engine::CtlNextResult(Reader& r, Peer*)
{
    DWORD call = r.U32();
    Response result;
    result.status = r.U32();
    result.reason = r.U32();
    bool known = false;
    for (const OpName& c : ScriptableCalls)
        known = known || c.op == call;
    if (!r.AtEnd() || !known)
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    // One result is kept per call, so a second one for the same call replaces the first.
    m_nextResults[call] = result;
    return Ok();
}

// The control operations by number; a peer operation starts with the peer's MAC.
Response Engine::Control(DWORD op, Reader& r)
{
    // needsPeer tells Control to read a MAC and find the peer before run; handlers without it
    // receive a null peer.
    struct ControlOp {
        DWORD op;
        bool needsPeer;
        Response (Engine::*run)(Reader&, Peer*);
    };
    static const ControlOp ops[] = {
        {SimOpAddPeer, false, &Engine::CtlAddPeer},
        {SimOpRemovePeer, true, &Engine::CtlRemovePeer},
        {SimOpShowPeer, true, &Engine::CtlShowPeer},
        {SimOpPeerRequest, true, &Engine::CtlPeerRequest},
        {SimOpLinkAnswer, true, &Engine::CtlLinkAnswer},
        {SimOpDropLink, true, &Engine::CtlDropLink},
        {SimOpJoin, true, &Engine::CtlJoin},
        {SimOpLeave, true, &Engine::CtlLeave},
        {SimOpAdapter, false, &Engine::CtlAdapter},
        {SimOpRadio, false, &Engine::CtlRadio},
        {SimOpDelays, false, &Engine::CtlDelays},
        {SimOpInject, false, &Engine::CtlInject},
        {SimOpCalls, false, &Engine::CtlCalls},
        {SimOpClearCalls, false, &Engine::CtlClearCalls},
        {SimOpReset, false, &Engine::CtlReset},
        {SimOpInfo, false, &Engine::CtlInfo},
        {SimOpNextResult, false, &Engine::CtlNextResult},
        {SimOpHoldAnswer, true, &Engine::CtlHoldAnswer},
    };
    const ControlOp* found = nullptr;
    for (const ControlOp& c : ops)
        if (c.op == op) found = &c;
    if (!found)
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    Peer* p = nullptr;
    if (found->needsPeer) {
        BYTE mac[6] = {};
        r.Raw(mac, 6);
        p = Find(mac);
        // Checked before the peer, so a request too short to hold a MAC is reported as a bad
        // argument and not as an unknown peer.
        if (!r.Ok())
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        if (!p)
            return Fail(ERROR_NOT_FOUND, ReasonUnknownPeer);
    }
    return (this->*found->run)(r, p);
}

} // namespace zrdsim
