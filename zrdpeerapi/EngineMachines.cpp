// Machine to machine: beacons and the link handshake with other machines' radios.
#include "EngineHelpers.h"
#include "MachineLink.h"

namespace zrdsim {

using namespace engine;

// Expires silent remote peers, then announces this radio. Each run schedules the next one, after
// m_lock has been released.
void Engine::Beacon()
{
    {
        std::lock_guard<zrdsim::SrwMutex> g(m_lock);
        ULONGLONG now = GetTickCount64();
        for (auto it = m_peers.begin(); it != m_peers.end();) {
            Peer& p = it->second;
            // A peer last heard 3000 ms ago stays, one at 3001 goes. Scripted peers have remote
            // false and do not expire.
            if (p.remote && now - p.lastSeen > RemoteExpiryMs) {
                // The link is ended before the erase, which destroys the entry p refers to.
                if (p.phase == Phase::Up)
                    LinkDown(p, false);
                else if (p.phase != Phase::None)
                    LinkFailed(p, false);
                it = m_peers.erase(it);
            } else {
                ++it;
            }
        }
        // OnDatagram tests the same adapter, radio and listening state, so a radio that does not
        // announce itself ignores the others too.
        if (m_link && m_link->CanSend() && m_adapterPresent && m_radioOn && m_listened)
            m_link->Broadcast(BuildDatagram(Own(DgBeacon)));
    }
    m_scheduler.After(BeaconIntervalMs, [this] { Beacon(); });
}

// A datagram of ours: every one describes us, so that the first a peer hears is enough.
Datagram Engine::Own(BYTE type) const
{
    Datagram d;
    d.type = type;
    memcpy(d.from, m_config.deviceMac, 6);
    d.intent = static_cast<BYTE>(m_intent);
    d.self.name.assign(m_deviceName, wcsnlen(m_deviceName, 32));
    memcpy(d.self.deviceMac, m_config.deviceMac, 6);
    memcpy(d.self.interfaceMac, m_config.interfaceMac, 6);
    d.self.wpsMethods = LUMBRA_WPS_PUSHBUTTON | LUMBRA_WPS_DISPLAY | LUMBRA_WPS_KEYPAD;
    return d;
}

// Addresses p twice: by the socket address it was last heard from, and by its device address,
// which the receiving HandleDatagram compares with its own.
void Engine::Send(const Peer& p, BYTE type, DWORD seq, BYTE flag, const std::wstring& pin)
{
    if (!m_link)
        return;
    Datagram d = Own(type);
    d.seq = seq;
    memcpy(d.to, p.spec.deviceMac, 6);
    d.flag = flag;
    d.method = p.method;
    d.pin = pin;
    m_link->SendTo(p.address, BuildDatagram(d));
}

void Engine::OnDatagram(const BYTE* data, size_t size, const sockaddr_in& from)
{
    Datagram d;
    bool ok = ParseDatagram(data, size, &d);
    std::lock_guard<zrdsim::SrwMutex> g(m_lock);
    if (!ok || IsZeroMac(d.from)) {
        ++m_badDatagrams;
        return;
    }
    ++m_goodDatagrams;
    // Only radios on the peer subnet are peers; our own broadcasts come back too.
    if (!OnPeerSubnet(from.sin_addr) || memcmp(d.from, m_config.deviceMac, 6) == 0)
        return;
    if (!m_adapterPresent || !m_radioOn || !m_listened)
        return;
    HandleDatagram(d, from);
}

// Walks m_peers, so the caller must hold m_lock.
size_t Engine::RemotePeers() const
{
    size_t n = 0;
    for (auto& kv : m_peers)
        n += kv.second.remote ? 1 : 0;
    return n;
}

// Runs with m_lock held. The sender's entry is created or refreshed first, whatever the type; only
// then may a handshake message change its phase. The asking side goes from Outgoing to up on an
// answer, the asked side from Requested through Accepted to a confirm.
void Engine::HandleDatagram(const Datagram& d, const sockaddr_in& from)
{
    Key key = KeyOf(d.from);
    auto it = m_peers.find(key);
    if (it != m_peers.end() && !it->second.remote)
        return; // a scripted peer of the same address wins
    // The limit stops new peers only: with 64 known, a 65th is ignored while the 64 are still
    // refreshed.
    if (it == m_peers.end() && RemotePeers() >= MaxRemotePeers)
        return;
    {
        // Taken before operator[] below, which creates a missing entry.
        bool isNew = it == m_peers.end();
        Peer& p = m_peers[key];
        BYTE intf[6];
        memcpy(intf, d.self.interfaceMac, 6);
        // Datagrams carry no role and ParseDatagram sets it to 0, so the entry's own role is saved
        // here and put back after the copy.
        DWORD keepRole = p.spec.role;
        if (isNew) {
            p.remote = true;
            p.spec = d.self;
        } else {
            p.spec.name = d.self.name;
            p.spec.wpsMethods = d.self.wpsMethods;
        }
        memcpy(p.spec.interfaceMac, intf, 6);
        p.spec.role = keepRole;
        p.spec.visible = true;
        p.address = from;
        p.lastSeen = GetTickCount64();
        p.intent = d.intent;
        if (isNew)
            ReportResultsIfDiscovering();
    }
    if (d.type == DgBeacon || memcmp(d.to, m_config.deviceMac, 6) != 0)
        return;
    Peer& p = m_peers[key];
    switch (d.type) {
    case DgRequest:
        // A repeated request must not raise a second notification or disturb a link that is up.
        if (p.phase == Phase::Up || p.phase == Phase::Requested)
            return;
        SetPhase(p, Phase::Requested);
        // The requester's number is adopted, so that its later confirm passes the sequence check.
        p.seq = d.seq;
        p.kind = RequestConnect;
        p.method = d.method;
        p.pin.clear();
        Emit(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_CONNECTING_INFO, ConnectingInfoData(RequestConnect, p.spec, d.method, L""));
        return;
    case DgAnswer: {
        // A late answer to an earlier attempt has another number and is dropped.
        if (p.phase != Phase::Outgoing || d.seq != p.seq)
            return;
        // Only the display and keypad methods compare PINs; with push button the field is ignored.
        bool pinOk = IsPinMethod(p.method) ? d.pin == p.pin : true;
        if (!d.flag) {
            LinkFailed(p, false);
        } else if (!pinOk) {
            LinkFailed(p, true);
        } else {
            // Ownership is decided on this side alone. The confirm carries it, and the peer takes
            // the opposite: flag 1 here makes weAreOwner false there.
            p.weAreOwner = DecideOwner(p);
            Send(p, DgConfirm, p.seq, p.weAreOwner ? 1 : 0, std::wstring());
            LinkUp(p);
        }
        return;
    }
    case DgConfirm:
        if (p.phase != Phase::Accepted || d.seq != p.seq)
            return;
        p.weAreOwner = d.flag == 0;
        OfferToComplete(p);
        return;
    case DgFail:
        // Only a failure of the current exchange counts. It takes down a link that is up and fails
        // one still being made.
        if (d.seq != p.seq)
            return;
        if (p.phase == Phase::Up)
            LinkDown(p, false);
        else if (p.phase != Phase::None)
            LinkFailed(p, false);
        return;
    case DgBye:
        if (p.phase == Phase::Up)
            LinkDown(p, false);
        return;
    default:
        return;
    }
}

} // namespace zrdsim
