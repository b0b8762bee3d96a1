// The simulated radio: its state, peers, links and the library calls it answers.
#include "EngineHelpers.h"
#include "MachineLink.h"

namespace zrdsim {

using namespace engine;

// Packs the six bytes with the first one highest, so 02:5a:11:22:33:44 becomes 0x025a11223344.
// Peers are stored under the key of their device address.
Engine::Key Engine::KeyOf(const BYTE mac[6])
{
    Key k = 0;
    for (int i = 0; i < 6; ++i)
        k = (k << 8) | mac[i];
    return k;
}

Engine::Engine(const AdapterConfig& config) : m_config(config)
{
    // At most 32 characters are copied, and no terminator is added here.
    size_t n = config.deviceName.size() < 32 ? config.deviceName.size() : 32;
    memcpy(m_deviceName, config.deviceName.data(), n * sizeof(wchar_t));
}

void Engine::Start()
{
    // The callback keeps a plain pointer to the engine, so the engine must outlive the link.
    m_link.reset(new MachineLink(m_config, [this](const BYTE* d, size_t n, const sockaddr_in& from) {
        OnDatagram(d, n, from);
    }));
    m_link->Start();
    // The beacon is queued after the link has been created and started, and runs on the scheduler,
    // not inside this call.
    m_scheduler.After(0, [this] { Beacon(); });
}

void Engine::AddSink(std::shared_ptr<Sink> sink)
{
    std::lock_guard<zrdsim::SrwMutex> g(m_lock);
    m_sinks.push_back(std::move(sink));
}

void Engine::RemoveSink(const Sink* sink)
{
    // The lock keeps the list still while Emit may be walking it for another thread. An unknown
    // sink is ignored.
    std::lock_guard<zrdsim::SrwMutex> g(m_lock);
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
        if (it->get() == sink) {
            m_sinks.erase(it);
            // Leaves at once, because the erase has made the loop's iterator invalid.
            return;
        }
    }
}

// Sends one notification to each sink. It takes no lock itself although it walks m_sinks, so the
// caller must hold m_lock; requests get it in Handle, timed actions in their scheduler callback.
void Engine::Emit(DWORD source, DWORD code, Bytes data)
{
    Notification n;
    n.source = source;
    n.code = code;
    n.guid = m_config.interfaceGuid;
    n.data = std::move(data);
    for (auto& s : m_sinks)
        s->Push(n);
}

void Engine::Log(std::wstring text)
{
    if (m_calls.size() < m_config.callLogLimit)
        m_calls.push_back(std::move(text));
}

// The entry point for a request. It takes the lock once for the whole request, so the functions it
// calls must not lock again. Numbers from SimOpAddPeer up go to the simulation's controls, the
// others to the library calls.
Response Engine::Handle(const Bytes& request)
{
    Reader r(request);
    DWORD op = r.U32();
    if (!r.Ok())
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    std::lock_guard<zrdsim::SrwMutex> g(m_lock);
    if (op >= SimOpAddPeer)
        return Control(op, r);
    // A result scripted for this op replaces the real call once: it is copied, removed and
    // returned before any argument is read, so even a malformed request gets it, and the engine's
    // state doesn't change. The next call of the same op is handled normally.
    auto scripted = m_nextResults.find(op);
    if (scripted != m_nextResults.end()) {
        Response result = scripted->second;
        m_nextResults.erase(scripted);
        for (const OpName& c : ScriptableCalls)
            if (c.op == op)
                Log(std::wstring(c.name) + L" scripted");
        return result;
    }
    return Api(op, r);
}

// Reads the GUID off the request, so the arguments are next in line afterwards. An absent adapter
// and a wrong GUID give the same error, and the radio is looked at last.
Response Engine::CheckInterface(Reader& r, bool needRadio)
{
    GUID guid;
    if (!r.Raw(&guid, sizeof(guid)))
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    if (!m_adapterPresent || memcmp(&guid, &m_config.interfaceGuid, sizeof(guid)) != 0)
        return Fail(ERROR_NOT_FOUND, ReasonUnknownInterface);
    if (needRadio && !m_radioOn)
        return Fail(ERROR_NOT_READY, ReasonRadioOff);
    return Ok();
}

Response Engine::Api(DWORD op, Reader& r)
{
    // The ops down to OpSubscribe carry no interface GUID, so they are dealt with before
    // CheckInterface would take their first 16 bytes for one.
    if (op == OpLog) {
        std::wstring text = r.Text(256);
        if (!r.AtEnd())
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        Log(text);
        return Ok();
    }
    if (op == OpEnum || op == OpAdapter) {
        if (op == OpEnum)
            Log(L"LumbraEnumInterfaces");
        Writer w;
        // An absent adapter is still a success: the payload is then a single 0, which
        // LumbraEnumInterfaces turns into an empty list.
        w.U32(m_adapterPresent ? 1 : 0);
        if (m_adapterPresent)
            w.Raw(&m_config.interfaceGuid, sizeof(GUID)).Text(L"Simulated Wi-Fi Direct Adapter").Text(m_config.deviceName);
        return Ok(w.Get());
    }
    if (op == OpListen) {
        m_listened = true;
        return Ok();
    }
    if (op == OpSubscribe)
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);

    // Queries, property changes and the status work with the radio off; the other calls need it
    // on.
    bool needRadio = op != OpIntfQuery && op != OpWfdQuery && op != OpWfdSet && op != OpStatus;
    // The outcome is kept and not returned at once, so that each case can read its arguments and
    // log the call first. Refused calls therefore show up in the log as well.
    Response check = CheckInterface(r, needRadio);
    BYTE dev[6] = {}, intf[6] = {};
    switch (op) {
    case OpIntfQuery: {
        DWORD id = r.U32();
        Log(L"LumbraInterfaceQueryProperty " + std::to_wstring(id));
        if (check.status)
            return check;
        // The state has its own answer; any other id up to the description gets the pair of texts.
        if (!r.AtEnd() || id > LUMBRA_INTF_PROP_DESCRIPTION)
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        Writer w;
        if (id == LUMBRA_INTF_PROP_STATE) {
            w.U32(m_radioOn ? LUMBRA_RADIO_ON : LUMBRA_RADIO_OFF).U32(LUMBRA_RADIO_ON);
        } else {
            // The first entry pairs the GUID with the adapter's description, the second the
            // interface address with the device name. The address fills 6 bytes of the Id and the
            // rest stays zero.
            LUMBRA_INTERFACE_TEXT t[2] = {};
            memcpy(t[0].Id, &m_config.interfaceGuid, 16);
            wcsncpy_s(t[0].Text, L"Simulated Wi-Fi Direct Adapter", _TRUNCATE);
            memcpy(t[1].Id, m_config.interfaceMac, 6);
            wcsncpy_s(t[1].Text, m_config.deviceName.c_str(), _TRUNCATE);
            w.Raw(t, sizeof(t));
        }
        return Ok(w.Get());
    }
    case OpWfdQuery: {
        DWORD id = r.U32();
        Log(L"LumbraWFDQueryProperty " + std::to_wstring(id));
        if (check.status)
            return check;
        if (!r.AtEnd())
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        return QueryProperty(id);
    }
    case OpWfdSet: {
        DWORD id = r.U32();
        // The limit fits the largest property, a 4-byte count followed by the maximum number of
        // persistent entries.
        Bytes value = r.Blob(4 + MaxPersistentEntries * sizeof(LUMBRA_WFD_PERSIST_DATA));
        Log(L"LumbraWFDSetProperty " + std::to_wstring(id));
        if (check.status)
            return check;
        if (!r.AtEnd())
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        return SetProperty(id, value);
    }
    case OpDiscStart: {
        DWORD listenOnly = r.U32();
        Log(L"LumbraWFDDiscoverStart listen=" + std::to_wstring(listenOnly));
        if (check.status)
            return check;
        if (!r.AtEnd())
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        // Only 1 selects listen-only. A value of 2 is logged as 2 but starts an ordinary
        // discovery.
        return DiscoverStart(listenOnly == 1);
    }
    case OpDiscStop:
        Log(L"LumbraWFDDiscoverStop");
        if (check.status)
            return check;
        return r.AtEnd() ? DiscoverStop() : Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    case OpDiscResult:
        Log(L"LumbraWFDDiscoverGetResult");
        if (check.status)
            return check;
        return r.AtEnd() ? DiscoverResult() : Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    case OpLinkStart:
        r.Raw(dev, 6);
        r.Raw(intf, 6);
        Log(L"LumbraWFDCreateLinkStart " + MacText(dev));
        if (check.status)
            return check;
        return r.AtEnd() ? LinkStart(dev, intf) : Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    case OpLinkStop:
        Log(L"LumbraWFDCreateLinkStop");
        if (check.status)
            return check;
        return r.AtEnd() ? LinkStop() : Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    case OpAcceptLink:
    case OpAcceptProvDisc: {
        r.Raw(dev, 6);
        r.Raw(intf, 6);
        bool accept = r.U32() != 0;
        bool hasPin = r.U8() != 0;
        std::wstring pin = r.Text(MaxPin);
        // The log tells whether a PIN was given, not what it was.
        Log(std::wstring(op == OpAcceptLink ? L"LumbraWFDAcceptRejectCreateLink " : L"LumbraWFDAcceptRejectProvDisRequest ") +
            MacText(dev) + (accept ? L" accept" : L" reject") + (hasPin ? L" pin" : L" nopin"));
        if (check.status)
            return check;
        if (!r.AtEnd())
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        return Answer(op == OpAcceptProvDisc, dev, intf, accept, pin, hasPin);
    }
    case OpWaitComplete: {
        r.Raw(dev, 6);
        r.Raw(intf, 6);
        bool hasPin = r.U8() != 0;
        // Read to get past it to the listen flag; the PIN itself plays no part in completing the
        // link.
        r.Text(MaxPin);
        DWORD listenOnly = r.U32();
        Log(L"LumbraWFDWaitForPeerCompleteCreateLink " + MacText(dev) + (hasPin ? L" pin" : L" nopin") + L" listen=" +
            std::to_wstring(listenOnly));
        if (check.status)
            return check;
        return r.AtEnd() ? WaitComplete(dev, intf) : Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    }
    case OpStatus: {
        Log(L"LumbraWFDQueryStatus");
        if (check.status)
            return check;
        if (!r.AtEnd())
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        // One link that is up is enough for "connected", which takes precedence over a running
        // discovery. We count as group owner if we own at least one of the links that are up.
        bool up = false, owner = false;
        for (auto& kv : m_peers) {
            if (kv.second.phase == Phase::Up) {
                up = true;
                owner = owner || kv.second.weAreOwner;
            }
        }
        LUMBRA_WFD_STATUS s = {};
        s.State = up ? LUMBRA_WFD_STATE_CONNECTED : m_discovering ? LUMBRA_WFD_STATE_DISCOVERING : LUMBRA_WFD_STATE_IDLE;
        s.IsGroupOwner = owner ? 1 : 0;
        Writer w;
        w.Raw(&s, sizeof(s));
        return Ok(w.Get());
    }
    default:
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    }
}

Response Engine::QueryProperty(DWORD id)
{
    Writer w;
    switch (id) {
    case LUMBRA_WFD_PROP_DEVICE: {
        LUMBRA_WFD_DEVICE_PROPERTY p = {};
        memcpy(p.DeviceName, m_deviceName, sizeof(p.DeviceName));
        p.GroupOwnerIntent = m_intent;
        w.Raw(&p, sizeof(p));
        break;
    }
    case LUMBRA_WFD_PROP_TEXT:
        w.Raw(m_text, sizeof(m_text));
        break;
    case LUMBRA_WFD_PROP_WPS: {
        LUMBRA_WFD_WPS_PROPERTY p = {};
        p.WpsConfigMethod = m_wpsMethod;
        wcsncpy_s(p.Pin, m_pin.c_str(), _TRUNCATE);
        w.Raw(&p, sizeof(p));
        break;
    }
    case LUMBRA_WFD_PROP_PERSISTENT:
        // With nothing stored the payload is empty, and the client receives a null buffer of size
        // 0.
        w.Raw(m_persistent.data(), m_persistent.size());
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    }
    return Ok(w.Get());
}

Response Engine::SetProperty(DWORD id, const Bytes& v)
{
    switch (id) {
    case LUMBRA_WFD_PROP_DEVICE: {
        // A longer value is accepted and its extra bytes are ignored; the text and WPS properties
        // follow the same rule.
        if (v.size() < sizeof(LUMBRA_WFD_DEVICE_PROPERTY))
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        LUMBRA_WFD_DEVICE_PROPERTY p;
        memcpy(&p, v.data(), sizeof(p));
        // The intent runs from 0 to 15. It is checked before anything is stored, so a refused
        // change leaves both name and intent as they were.
        if (p.GroupOwnerIntent > 15)
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        memcpy(m_deviceName, p.DeviceName, sizeof(m_deviceName));
        m_intent = p.GroupOwnerIntent;
        return Ok();
    }
    case LUMBRA_WFD_PROP_TEXT:
        if (v.size() < sizeof(m_text))
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        memcpy(m_text, v.data(), sizeof(m_text));
        return Ok();
    case LUMBRA_WFD_PROP_WPS: {
        if (v.size() < sizeof(LUMBRA_WFD_WPS_PROPERTY))
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        LUMBRA_WFD_WPS_PROPERTY p;
        memcpy(&p, v.data(), sizeof(p));
        // The PIN field may be full and lack a terminator, so its length is measured within nine
        // characters and the text is assigned by length.
        size_t len = wcsnlen(p.Pin, 9);
        if (p.WpsConfigMethod != LUMBRA_WPS_PUSHBUTTON && !IsPinMethod(p.WpsConfigMethod))
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        m_wpsMethod = p.WpsConfigMethod;
        m_pin.assign(p.Pin, len);
        SecureZeroMemory(&p, sizeof(p));
        return Ok();
    }
    case LUMBRA_WFD_PROP_PERSISTENT: {
        if (v.empty()) {
            // The entries are overwritten before the vector is cleared, since clearing alone would
            // leave their bytes in memory.
            SecureZeroMemory(m_persistent.data(), m_persistent.size());
            m_persistent.clear();
            return Ok();
        }
        DWORD count = 0;
        if (v.size() >= 4)
            memcpy(&count, v.data(), 4);
        // The order matters: the count is bounded before it is multiplied, so the size needed
        // can't overflow. A value announcing 2 entries must hold at least 4 bytes plus two
        // entries.
        if (v.size() < 4 || count > MaxPersistentEntries || v.size() < 4 + count * sizeof(LUMBRA_WFD_PERSIST_DATA))
            return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
        // The old entries are wiped first, because the assignment may move to a new block and
        // release the old one as it is.
        SecureZeroMemory(m_persistent.data(), m_persistent.size());
        // Only the announced entries are kept; bytes after them are dropped.
        m_persistent.assign(v.begin(), v.begin() + 4 + count * sizeof(LUMBRA_WFD_PERSIST_DATA));
        // A count of 0 is stored as nothing at all, so a later query answers the same as after an
        // empty value.
        if (count == 0)
            m_persistent.clear();
        return Ok();
    }
    default:
        return Fail(ERROR_INVALID_PARAMETER, ReasonBadArgument);
    }
}

Response Engine::DiscoverStart(bool listenOnly)
{
    m_discovering = true;
    m_listenOnly = listenOnly;
    // Each start and stop takes a new number, and a delayed report remembers the one it was made
    // for. After start, stop and start again within the delay, the first report finds a different
    // number and does nothing.
    unsigned gen = ++m_discoveryGen;
    Emit(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE, StateChangeData(LUMBRA_WFD_STATE_DISCOVERING, 0, nullptr, false));
    // Listen-only discovery announces its state but schedules no report of results.
    if (!listenOnly) {
        m_scheduler.After(m_reportDelayMs, [this, gen] {
            std::lock_guard<zrdsim::SrwMutex> g(m_lock);
            if (m_discovering && m_discoveryGen == gen)
                ReportResultsIfDiscovering();
        });
    }
    return Ok();
}

void Engine::ReportResultsIfDiscovering()
{
    // Checked again when the report is due, because the radio or the adapter may have gone during
    // the delay.
    if (!m_discovering || m_listenOnly || !m_adapterPresent || !m_radioOn)
        return;
    bool any = false;
    // Hidden peers don't count: if none is visible, the report says that there are no results.
    for (auto& kv : m_peers)
        any = any || kv.second.spec.visible;
    Emit(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_DISCOVERY,
         Words(any ? LUMBRA_WFD_DISCOVERY_RESULTS : LUMBRA_WFD_DISCOVERY_NO_RESULTS));
}

Response Engine::DiscoverStop()
{
    m_discovering = false;
    // Makes a report that is still waiting out of date.
    ++m_discoveryGen;
    Emit(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE,
         StateChangeData(LUMBRA_WFD_STATE_IDLE, LUMBRA_WFD_REASON_DISCOVERY_STOPPED, nullptr, false));
    return Ok();
}

Response Engine::DiscoverResult()
{
    Writer w;
    DWORD count = 0;
    // The count goes in front of the records, so visible peers are counted in a first pass. The
    // lock is held over both passes, so they agree.
    for (auto& kv : m_peers)
        count += kv.second.spec.visible ? 1 : 0;
    w.U32(count);
    for (auto& kv : m_peers)
        if (kv.second.spec.visible)
            WritePeer(w, kv.second.spec);
    return Ok(w.Get());
}

// Looks for a device address first and then for an interface address. The result points into
// m_peers, so it is to be used only while m_lock is held.
Engine::Peer* Engine::Find(const BYTE mac[6])
{
    // An all-zero address means "not given" and must not match a peer whose interface address is
    // unset.
    if (IsZeroMac(mac))
        return nullptr;
    auto it = m_peers.find(KeyOf(mac));
    if (it != m_peers.end())
        return &it->second;
    for (auto& kv : m_peers)
        if (memcmp(kv.second.spec.interfaceMac, mac, 6) == 0)
            return &kv.second;
    return nullptr;
}

Engine::Peer* Engine::Find(const BYTE devMac[6], const BYTE intfMac[6])
{
    // The first address decides if it leads to a peer; the second is a fallback and isn't compared
    // with the peer found.
    Peer* p = Find(devMac);
    return p ? p : Find(intfMac);
}

// The one place where the phase changes here. The new number cancels the actions that Later has
// queued for the previous phase.
void Engine::SetPhase(Peer& p, Phase phase)
{
    p.phase = phase;
    ++p.gen;
}

// The higher intent owns the group: 10 against 7 makes us the owner. On a tie the larger device
// address wins. A remote peer has told its intent, while a scripted one gets it from its role.
bool Engine::DecideOwner(const Peer& p) const
{
    DWORD theirs = p.remote ? p.intent : IntentOfRole(p.spec.role);
    if (m_intent != theirs)
        return m_intent > theirs;
    return memcmp(m_config.deviceMac, p.spec.deviceMac, 6) > 0;
}

// Runs an action on a peer after a delay, unless the peer has been removed or has changed phase by
// then. It keeps the key and the number instead of a pointer, which could dangle. Call it after
// SetPhase: the other way round, SetPhase would cancel the action just queued.
void Engine::Later(DWORD ms, const Peer& p, void (Engine::*action)(Peer&))
{
    Key key = KeyOf(p.spec.deviceMac);
    unsigned gen = p.gen;
    m_scheduler.After(ms, [this, key, gen, action] {
        std::lock_guard<zrdsim::SrwMutex> g(m_lock);
        auto it = m_peers.find(key);
        if (it != m_peers.end() && it->second.gen == gen)
            (this->*action)(it->second);
    });
}

Response Engine::LinkStart(const BYTE dev[6], const BYTE intf[6])
{
    Peer* p = Find(dev, intf);
    if (!p)
        return Fail(ERROR_NOT_FOUND, ReasonUnknownPeer);
    // One attempt at a time for each peer: a link that is up, under way or requested by the peer
    // makes this one busy.
    if (p->phase != Phase::None)
        return Fail(ERROR_BUSY, ReasonBusy);
    SetPhase(*p, Phase::Outgoing);
    // Method and PIN are copied at the start, so changing the WPS property during the attempt
    // doesn't affect it.
    p->method = m_wpsMethod;
    p->pin = m_pin;
    // The number travels with the messages that follow about this attempt, including its failure
    // or the later goodbye.
    p->seq = m_seq++;
    p->answerDue = false;
    // A remote peer is asked over the network and given a time limit. A scripted one is answered
    // for by the engine itself after a delay. Either way the call returns at once and the outcome
    // arrives as a notification.
    if (p->remote) {
        Send(*p, DgRequest, p->seq, 0, std::wstring());
        Later(m_remoteTimeoutMs, *p, &Engine::RemoteTimeout);
    } else {
        Later(m_answerDelayMs, *p, &Engine::ScriptedAnswer);
    }
    return Ok();
}

// A scripted peer's answer to our link, after its answer delay.
void Engine::ScriptedAnswer(Peer& p)
{
    p.answerDue = false;
    if (p.phase != Phase::Outgoing)
        return;
    // A held answer is only marked as due. The peer stays in the outgoing phase, and no further
    // timer is queued here.
    if (p.holdAnswer) {
        p.answerDue = true;
        return;
    }
    // Push button needs the peer's push-button bit. A PIN method needs its display or keypad bit
    // and a matching PIN, where a peer with an empty PIN takes any: with "12345670" set,
    // "00000000" fails.
    bool methodOk = p.method == LUMBRA_WPS_PUSHBUTTON
                        ? (p.spec.wpsMethods & LUMBRA_WPS_PUSHBUTTON) != 0
                        : (p.spec.wpsMethods & (LUMBRA_WPS_DISPLAY | LUMBRA_WPS_KEYPAD)) != 0 &&
                              (p.spec.pin.empty() || p.spec.pin == p.pin);
    if (p.spec.acceptLinks && methodOk) {
        // Decided before LinkUp, which reports the role and tells of a joined peer only if we own
        // the group.
        p.weAreOwner = DecideOwner(p);
        LinkUp(p);
    } else {
        LinkFailed(p, false);
    }
}

void Engine::LinkUp(Peer& p)
{
    SetPhase(p, Phase::Up);
    // Counts links that have come up; LinkDown doesn't lower it.
    ++m_linksUp;
    Emit(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE,
         StateChangeData(LUMBRA_WFD_STATE_CONNECTED, LUMBRA_WFD_REASON_LINK, p.spec.deviceMac, p.weAreOwner));
    // The joined message follows the connected one, and only a group owner gets it.
    if (p.weAreOwner)
        Emit(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_GO_PEER_STATE, GoPeerData(p.spec.interfaceMac, LUMBRA_GO_PEER_JOINED));
}

void Engine::LinkDown(Peer& p, bool notifyRemote)
{
    // A link that wasn't up ends quietly: queued actions are cancelled, but neither the clients
    // nor the peer are told.
    if (p.phase != Phase::Up) {
        SetPhase(p, Phase::None);
        return;
    }
    // The goodbye is for links ended on this side; a caller passes false when the peer need not be
    // told.
    if (notifyRemote && p.remote)
        Send(p, DgBye, p.seq, 0, std::wstring());
    if (p.weAreOwner)
        Emit(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_GO_PEER_STATE, GoPeerData(p.spec.interfaceMac, LUMBRA_GO_PEER_LEFT));
    // The reverse of LinkUp: an owner hears that the peer has left before the state goes back to
    // idle. SetPhase leaves weAreOwner alone, so the last message can still report the role.
    SetPhase(p, Phase::None);
    Emit(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE,
         StateChangeData(LUMBRA_WFD_STATE_IDLE, LUMBRA_WFD_REASON_LINK, p.spec.deviceMac, p.weAreOwner));
}

// Ends an attempt and tells the clients twice, first with the failed connection and its method,
// then with the return to idle. The PIN isn't included.
void Engine::LinkFailed(Peer& p, bool notifyRemote)
{
    if (notifyRemote && p.remote)
        Send(p, DgFail, p.seq, 0, std::wstring());
    // Taken before the phase is reset, so the message describes the attempt that failed.
    DWORD method = p.method;
    std::wstring pin = p.pin;
    SetPhase(p, Phase::None);
    Emit(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_CONNECTING_INFO, ConnectingInfoData(LUMBRA_CONN_REASON_FAILED, p.spec, method, L""));
    Emit(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE,
         StateChangeData(LUMBRA_WFD_STATE_IDLE, LUMBRA_WFD_REASON_LINK, p.spec.deviceMac, false));
    SecureZeroMemory(&pin[0], pin.size() * sizeof(wchar_t));
}

// Established links go down with their notifications and a goodbye. Attempts under way are dropped
// without one, though a remote peer is told that they failed. A peer's own request that still
// waits for our answer is left alone.
Response Engine::LinkStop()
{
    for (auto& kv : m_peers) {
        Peer& p = kv.second;
        if (p.phase == Phase::Up)
            LinkDown(p, true);
        else if (p.phase == Phase::Outgoing || p.phase == Phase::Accepted || p.phase == Phase::Completing) {
            if (p.remote)
                Send(p, DgFail, p.seq, 0, std::wstring());
            SetPhase(p, Phase::None);
        }
    }
    return Ok();
}

Response Engine::Answer(bool provisionDiscovery, const BYTE dev[6], const BYTE intf[6], bool accept,
                        const std::wstring& pin, bool hasPin)
{
    Peer* p = Find(dev, intf);
    if (!p)
        return Fail(ERROR_NOT_FOUND, ReasonUnknownPeer);
    // A request must be answered by the call that fits its kind; the wrong one is refused as a
    // wrong state and leaves the request open.
    bool isProvDisc = p->kind == RequestProvisionDiscovery;
    if (p->phase != Phase::Requested || isProvDisc != provisionDiscovery)
        return Fail(ERROR_INVALID_STATE, ReasonWrongState);
    if (!accept) {
        // A remote peer learns of the refusal through the 0 flag. For a scripted peer the request
        // simply ends, without a notification.
        if (p->remote)
            Send(*p, DgAnswer, p->seq, 0, std::wstring());
        SetPhase(*p, Phase::None);
        return Ok();
    }
    if (p->remote) {
        // The requester compares the PIN; the completion record carries the one given here.
        p->pin = hasPin ? pin : std::wstring();
        Send(*p, DgAnswer, p->seq, 1, p->pin);
        // The phase changes before the time limit is queued, as Later requires.
        SetPhase(*p, Phase::Accepted);
        Later(m_remoteTimeoutMs, *p, &Engine::RemoteTimeout);
        return Ok();
    }
    // A scripted peer compares the PIN given with its own; push button needs no PIN.
    bool pinOk = IsPinMethod(p->method) ? (hasPin && pin == p->pin) : !hasPin || pin.empty();
    // The caller still gets success here: as with a real peer, the mismatch comes out later, as a
    // failed-link notification. A non-empty PIN given for push button also counts as a mismatch.
    if (!pinOk) {
        SetPhase(*p, Phase::Accepted); // the peer refuses after its answer delay
        Later(m_answerDelayMs, *p, &Engine::FailNow);
        return Ok();
    }
    // Settled now and kept in the peer, since LinkUp reads it after the completion step.
    p->weAreOwner = DecideOwner(*p);
    SetPhase(*p, Phase::Accepted);
    Later(m_answerDelayMs, *p, &Engine::OfferToComplete);
    return Ok();
}

void Engine::RemoteTimeout(Peer& p)
{
    // Failing the attempt also tells the remote peer, so that it doesn't go on waiting for us.
    if (p.phase == Phase::Outgoing || p.phase == Phase::Accepted)
        LinkFailed(p, true);
}

void Engine::FailNow(Peer& p)
{
    // Gives LinkFailed the one-argument form that Later can call, with no message to a remote
    // peer.
    LinkFailed(p, false);
}

// Our accept went through: the peer is to complete the link, and it is ready.
void Engine::OfferToComplete(Peer& p)
{
    if (p.phase != Phase::Accepted)
        return;
    // The phase comes first, because WaitComplete accepts a peer only while it is completing.
    SetPhase(p, Phase::Completing);
    Emit(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_CONNECTING_INFO,
         ConnectingInfoData(LUMBRA_CONN_REASON_COMPLETE_LINK, p.spec, p.method, p.pin));
    Emit(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_PEER_READY, Words(1));
}

Response Engine::WaitComplete(const BYTE dev[6], const BYTE intf[6])
{
    Peer* p = Find(dev, intf);
    if (!p)
        return Fail(ERROR_NOT_FOUND, ReasonUnknownPeer);
    if (p->phase != Phase::Completing)
        return Fail(ERROR_INVALID_STATE, ReasonWrongState);
    // The call returns without waiting; the link comes up after the delay. The phase stays as it
    // is, so a second call queues a second completion, which lapses once the first has brought the
    // link up.
    Later(m_completeDelayMs, *p, &Engine::CompleteLink);
    return Ok();
}

void Engine::CompleteLink(Peer& p)
{
    if (p.phase == Phase::Completing)
        LinkUp(p);
}

// Resets everything without notifications or messages to peers. The new discovery number and the
// phase changes also put an end to what is still queued, even for peers that were idle.
void Engine::DropAll()
{
    m_discovering = false;
    ++m_discoveryGen;
    for (auto& kv : m_peers)
        SetPhase(kv.second, Phase::None);
}

} // namespace zrdsim
