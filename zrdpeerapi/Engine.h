#pragma once
// The simulated radio of one machine: the adapter, its properties, discovery, links, the
// scripted peers and the peers that other machines' radios announce. It answers the
// operations of Protocol.h from any thread and hands its notifications to its sinks; it
// never calls out while holding its lock.
#include "Config.h"
#include "Queue.h"
#include "Records.h"
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zrdsim {

class Sink {
public:
    virtual ~Sink() = default;
    virtual void Push(const Notification& n) = 0;
};

class MachineLink;
struct Datagram;

class Engine {
public:
    explicit Engine(const AdapterConfig& config);
    // Starts the radio's socket; the engine lives until the process ends.
    void Start();
    Response Handle(const Bytes& request);
    void AddSink(std::shared_ptr<Sink> sink);
    void RemoveSink(const Sink* sink);
    // A datagram from another machine's radio.
    void OnDatagram(const BYTE* data, size_t size, const sockaddr_in& from);

private:
    enum class Phase { None, Outgoing, Requested, Accepted, Completing, Up };
    struct Peer {
        SimPeer spec;
        bool remote = false;
        sockaddr_in address = {};
        ULONGLONG lastSeen = 0;
        DWORD intent = LUMBRA_GO_INTENT_DEFAULT;
        Phase phase = Phase::None;
        unsigned gen = 0;      // bumped on every phase change; stale timers compare it
        DWORD kind = 0;        // request kind while Requested
        DWORD method = 0;
        std::wstring pin;
        DWORD seq = 0;
        bool weAreOwner = false;
        bool holdAnswer = false; // a test holds the answer to our link start
        bool answerDue = false;  // the held answer, given on release
    };
    using Key = unsigned long long;
    static Key KeyOf(const BYTE mac[6]);

    // Operations; the lock is held.
    Response Api(DWORD op, Reader& r);
    Response Control(DWORD op, Reader& r);
    // One control operation each (the peer is found for those that name one).
    Response CtlAddPeer(Reader& r, Peer* p);
    Response CtlRemovePeer(Reader& r, Peer* p);
    Response CtlShowPeer(Reader& r, Peer* p);
    Response CtlPeerRequest(Reader& r, Peer* p);
    Response CtlLinkAnswer(Reader& r, Peer* p);
    Response CtlHoldAnswer(Reader& r, Peer* p);
    Response CtlDropLink(Reader& r, Peer* p);
    Response CtlJoin(Reader& r, Peer* p);
    Response CtlLeave(Reader& r, Peer* p);
    Response CtlAdapter(Reader& r, Peer* p);
    Response CtlRadio(Reader& r, Peer* p);
    // Adapter presence or radio state: everything dropped when it goes off, then its event.
    Response SwitchInterface(Reader& r, bool& state, DWORD code, Bytes (*data)(bool on));
    Response CtlDelays(Reader& r, Peer* p);
    Response CtlInject(Reader& r, Peer* p);
    Response CtlCalls(Reader& r, Peer* p);
    Response CtlClearCalls(Reader& r, Peer* p);
    Response CtlReset(Reader& r, Peer* p);
    Response CtlInfo(Reader& r, Peer* p);
    Response CtlNextResult(Reader& r, Peer* p);
    Response CheckInterface(Reader& r, bool needRadio);
    Response DiscoverStart(bool listenOnly);
    Response DiscoverStop();
    Response DiscoverResult();
    Response LinkStart(const BYTE devMac[6], const BYTE intfMac[6]);
    Response LinkStop();
    Response Answer(bool provisionDiscovery, const BYTE devMac[6], const BYTE intfMac[6], bool accept,
                    const std::wstring& pin, bool hasPin);
    Response WaitComplete(const BYTE devMac[6], const BYTE intfMac[6]);
    Response QueryProperty(DWORD id);
    Response SetProperty(DWORD id, const Bytes& value);
    Response Info();

    Peer* Find(const BYTE mac[6]);
    Peer* Find(const BYTE devMac[6], const BYTE intfMac[6]);
    void SetPhase(Peer& p, Phase phase);
    bool DecideOwner(const Peer& p) const;
    void LinkUp(Peer& p);
    void LinkDown(Peer& p, bool notifyRemote);
    void LinkFailed(Peer& p, bool notifyRemote);
    void OfferToComplete(Peer& p);
    void ReportResultsIfDiscovering();
    void DropAll();
    void Emit(DWORD source, DWORD code, Bytes data);
    void Log(std::wstring text);
    // Runs action on the scheduler after ms, with the lock, if the peer is still in the same phase.
    void Later(DWORD ms, const Peer& p, void (Engine::*action)(Peer&));
    void ScriptedAnswer(Peer& p);
    void RemoteTimeout(Peer& p);
    void FailNow(Peer& p);
    void CompleteLink(Peer& p);
    void Beacon();

    // Machine to machine.
    void HandleDatagram(const Datagram& d, const sockaddr_in& from);
    Datagram Own(BYTE type) const;
    size_t RemotePeers() const;
    void Send(const Peer& p, BYTE type, DWORD seq, BYTE flag, const std::wstring& pin);

    const AdapterConfig m_config;
    zrdsim::SrwMutex m_lock;
    Scheduler m_scheduler;
    std::vector<std::shared_ptr<Sink>> m_sinks;
    std::map<Key, Peer> m_peers;
    std::vector<std::wstring> m_calls;
    std::map<DWORD, Response> m_nextResults;
    std::unique_ptr<MachineLink> m_link;

    // Other machines hear of this radio once a program here listens for its notifications;
    // before that a request from them would reach nobody.
    bool m_listened = false;
    bool m_adapterPresent = true;
    bool m_radioOn = true;
    bool m_discovering = false;
    bool m_listenOnly = false;
    unsigned m_discoveryGen = 0;
    DWORD m_seq = 1;

    WCHAR m_deviceName[32] = {};
    DWORD m_intent = LUMBRA_GO_INTENT_DEFAULT;
    WCHAR m_text[64] = {};
    DWORD m_wpsMethod = LUMBRA_WPS_PUSHBUTTON;
    std::wstring m_pin;
    Bytes m_persistent;

    DWORD m_reportDelayMs = 50;
    DWORD m_answerDelayMs = 50;
    DWORD m_completeDelayMs = 20;
    DWORD m_remoteTimeoutMs = 30000;

    DWORD m_badDatagrams = 0;
    DWORD m_goodDatagrams = 0;
    DWORD m_linksUp = 0;
};

} // namespace zrdsim
