#pragma once
// The device-API wrapper: the one object through which the programs reach the device library.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "CritSec.h"
#include "DeviceEvents.h"
#include "Handle.h"
#include "LumbraAdapter.h"
#include "LumbraPeerInfo.h"
#include "LumbraEntries.h"
#include "WifiIntf.h"
#include "WifiPeerDevCfg.h"
#include "WifiPersistentCfg.h"
#include "zrdpeerapi.h"

class CLumbraQueues;

// The local Wi-Fi Direct configuration as exchanged with the library's properties 0-3.
class CWFDConfigData {
public:
    enum { PinChars = 9, TextChars = 64, NameChars = 32 };
    CWFDConfigData() = default;
    // Wipes the PIN; the list wipes and frees its records.
    virtual ~CWFDConfigData();
    CWFDConfigData(const CWFDConfigData&) = delete;
    CWFDConfigData& operator=(const CWFDConfigData&) = delete;

    DWORD GroupOwnerIntent = LUMBRA_GO_INTENT_DEFAULT; // property 0
    DWORD WpsConfigMethod = LUMBRA_WPS_PUSHBUTTON;     // property 2
    wchar_t Pin[PinChars] = {};                        // property 2
    wchar_t Text[TextChars] = {};                      // property 1
    wchar_t DeviceName[NameChars] = {};                // property 0
    PersistRecordList PersistentGroups; // property 3
};

// Hands the stored persistent groups of the remembered devices to the library.
class PersistDataHdl {
public:
    PersistDataHdl() = default;
    virtual ~PersistDataHdl() = default;
    // False when nothing is stored; the library then keeps the groups it has.
    bool PushPersistentData();
};

// What the wrapper knows of the local adapter: interface properties 0 and 1, then the
// addresses of the local Wi-Fi adapter.
struct LumbraLocalAdapterDetails {
    DWORD State[2];
    LUMBRA_INTERFACE_TEXT Entries[2];
    LocalAdapterAddress Address;
};
// Clears the four texts before the record is filled.
void ClearLumbraRecord(LumbraLocalAdapterDetails& details);

// The one object through which the programs talk to the device library: it owns the client
// handle, the lists, the event thread that turns notifications into list entries and numbered
// events, and the local device's connection status.
//
// Lock order: the status lock and the discovery lock are each taken before a list lock, never
// inside one, and never inside each other; the link lock is innermost and nothing is taken
// inside it. Nothing here calls the library or the wrapper while holding a list lock; the
// discovery lock is held across the call that fetches a discovery result.
class CLumbraWrapper : public LumbraDeviceEvents {
public:
    enum ConnectionStatus : DWORD {
        StatusAvailable = 1,
        StatusConnected = 2,
        StatusUnavailable = 3,
    };
    // Peer states of GetPeerConnectionState.
    enum { PeerUnknown = 0, PeerKnown = 1, PeerConnected = 2 };
    // WaitDeviceEvents results besides a handle's position.
    enum : DWORD { WaitTimedOut = WAIT_TIMEOUT, WaitRefused = WAIT_ABANDONED };

    virtual ~CLumbraWrapper();
    CLumbraWrapper(const CLumbraWrapper&) = delete;
    CLumbraWrapper& operator=(const CLumbraWrapper&) = delete;

    // ---- Singleton and thread ----
    // Created, started and opened once, also when two threads ask at the same time.
    static CLumbraWrapper* GetInstance();
    // Orderly teardown: the event thread is stopped and joined. The programs never call it.
    static void ReleaseInstance();
    void RefreshAdapters();

    // ---- Events ----
    bool SetDeviceEvent(bool set, DWORD index);
    // The handles of events 0-6 in index order; they stay the wrapper's.
    bool GetDeviceEventHandles(std::vector<HANDLE>& handles);
    // The position of the signalled handle among the listed events then the extra handles,
    // WaitTimedOut, or WaitRefused when the arguments are refused.
    DWORD WaitDeviceEvents(const DWORD* indexes, DWORD count, DWORD timeoutMs, const HANDLE* extraHandles = nullptr,
                           DWORD extraCount = 0);
    bool IsListenDiscoveryRunning();
    bool IsDiscoveryRunning(); // either discovery event
    HANDLE ConnectedEvent() const { return m_connectedEvent.Get(); }
    HANDLE LinkRequestedEvent() const { return m_linkRequestedEvent.Get(); }
    HANDLE DiscoveryEvent() const { return m_discoveryEvent.Get(); }
    HANDLE ListenDiscoveryEvent() const { return m_listenDiscoveryEvent.Get(); }
    bool IsOpened();

    // ---- Status ----
    void SetConnectionStatus(DWORD status, bool fromLinkEvent);
    DWORD GetLocalDeviceConnectionStatus(bool* fromLinkEvent = nullptr);
    DWORD GetPeerConnectionState(const BYTE mac[6]);
    bool QueryLocalGroupOwner(bool useGiven, bool* isGroupOwner);
    bool IsLocalGroupOwner();

    // ---- Lists, passed through to CLumbraQueues ----
    bool PopNotification(LumbraNotificationPtr& out);
    bool AddNotification(LumbraNotificationPtr notification);
    int GetPeerCount();
    bool GetPeerAt(int index, LumbraPeerPtr& out);
    bool FindPeerByMAC(const BYTE mac[6], LumbraPeerPtr& out);
    void RemovePeer(const BYTE mac[6]);
    bool AddPeerRecord(const LumbraPeerPtr& record);
    bool GetConnectedPeers(std::vector<LumbraPeerPtr>& list);
    void CopyConnectedPeers(std::vector<CLUMBRA_WFD_PEER_INFO>& list);
    bool StorePeerIpAddress(const BYTE mac[6], const std::wstring& ip);
    int GetIncomingConnReqCount();
    bool GetIncomingConnReqAt(int index, LumbraConnInfoPtr& out);
    void RemoveIncomingConnReqAt(int index);
    // Resets event 4 when no request waits, decided under the list's lock so that a request
    // queued meanwhile keeps it set; true when the list is empty.
    bool ResetIncomingConnReqEventIfEmpty();
    void RemoveConnectingInfoByMAC(const BYTE mac[6]);
    bool GetPersistentDataAt(int index, LumbraPersistentPtr& out);
    bool RemovePersistentData(const BYTE mac[6]);
    bool GetGOPeerState(LumbraGOPeerStatePtr& out, bool remove);
    int GetAdapterCount();

    // ---- Peers and discovery ----
    static void ConvertPeerInfo(CLUMBRA_WFD_PEER_INFO& record, LUMBRA_WFD_PEER_DESCRIPTION& description,
                                bool toDescription);
    static void TextBeforeBackslash(const std::wstring& text, std::wstring& out);
    bool ProcessDiscoverResults(bool fromDiscoveryNotification);
    bool StartWFDDeviceDiscovery(bool listenOnly);
    bool StopWFDDeviceDiscovery();
    bool HasMultipleConnectedPeers();
    bool GetInterfaceProperty(DWORD id, LumbraLocalAdapterDetails* details);
    bool GetLocalAdapterDetails(LumbraLocalAdapterDetails* details);

    // ---- Links and incoming requests ----
    bool CreateLink(const BYTE mac[6]);
    void StartCreateLink(bool* started, const CLUMBRA_WFD_PEER_INFO* peer);
    bool StopLink();
    void ResetLinkRequested();
    bool AcceptRejectIncomingConnRequest(bool accept, DWORD authnPeriod,
                                         const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* request);
    // On the event thread, after a peer-ready notification.
    void CompletePeerLink(const BYTE* data, DWORD size);
    bool ValidateWpsPin(const wchar_t* pin);
    bool GenerateWpsPin(std::wstring& pin);

    // ---- Stored devices, PINs and persistent groups ----
    bool SavePeerDevInRegistry(const CLUMBRA_WFD_PEER_INFO* peer);
    bool SetIntfMACInRegistry(const BYTE deviceMac[6], const BYTE interfaceMac[6]);
    // Empties the list first; always true.
    bool GetPeerDevListInRegistry(DWORD mode, PeerDevList& list);
    void FreePeerRegDevList(PeerDevList& list);
    bool RemoveDeviceInRegistry(const BYTE mac[6]);
    bool ReadPIN(bool local, const wchar_t* macText, std::wstring& pin, DWORD& pinMode);
    bool WritePIN(bool local, bool& invalid, const wchar_t* macText, const wchar_t* pin, bool validate);
    bool QueryWFDProperty(DWORD id, CWFDConfigData& config);
    bool QueryAllWFDProperties(CWFDConfigData& config);
    bool SetWFDProperty(DWORD id, CWFDConfigData& config);
    bool SetPersistentGroups(CWFDConfigData& config);
    bool LoadPersistentData(PersistRecordList& list);

    // The first adapter of the list; when the list is empty and refresh is set, the adapters
    // are refreshed once and the list tried again.
    bool GetFirstAdapter(LumbraAdapterPtr& out, bool refresh = true);

private:
    CLumbraWrapper();
    void Start();
    void Open();
    void Close();

    static unsigned __stdcall DevEventThread(void* wrapper);
    void RunEventLoop();
    static void WINAPI NotifyCallback(PLUMBRA_NOTIFICATION_DATA notification, PVOID context);
    DWORD OnLumbraNotification(void* context, LumbraNotificationPtr notification);
    void HandleLumbraWFDNotification(const LUMBRA_NOTIFICATION_DATA& notification);
    void HandleWFDStateChange(bool persistPresent, const BYTE* stateData, DWORD state, DWORD reason);
    DWORD HandleLumbraInterfaceNotification(const LUMBRA_NOTIFICATION_DATA& notification);
    void HandleConnectingInfoChange(const LUMBRA_NOTIFICATION_DATA& notification);
    void HandleGOPeerStateChange(const LUMBRA_NOTIFICATION_DATA& notification);
    void OnLinkUp();
    bool IsEventSet(HANDLE event) const;
    bool AddPeerFromDescription(const LUMBRA_WFD_PEER_DESCRIPTION& description);

    UniqueHandle m_connectedEvent;
    UniqueHandle m_deviceEvents[DeviceEventCount]; // 5 and 6 kept beside 0-4, by their number
    LumbraPtr<LUMBRA_WFD_DISCOVERY_RESULT> m_discoverResult;
    std::unique_ptr<CLumbraQueues> m_queues; // held apart so that users see only the wrapper
    CCritSec m_statusLock;
    std::unique_ptr<LumbraBase> m_base;
    UniqueHandle m_openedEvent;
    UniqueHandle m_listenDiscoveryEvent;
    UniqueHandle m_discoveryEvent;
    UniqueHandle m_linkRequestedEvent;
    UniqueHandle m_stopEvent;
    UniqueHandle m_eventThread; // kept open so that the teardown can join it
    BYTE m_awaitingCompletion = 0;
    BYTE m_initialised = 0;
    // Written by the caller of a discovery start, read by the event thread.
    std::atomic<bool> m_listenMode{false};
    BYTE m_fromLinkEvent = 0;
    DWORD m_connectionStatus = StatusUnavailable;
    BYTE m_localGroupOwner = 0;
    // Link hand-over between the caller of a link start and the event thread: the peer whose
    // accepted request awaits completion, and a count of link-ups seen.
    CCritSec m_linkLock;
    BYTE m_awaitingMac[6] = {};
    DWORD m_linkUpCount = 0;
    CCritSec m_discoverLock; // one pass over a discovery result at a time
};
