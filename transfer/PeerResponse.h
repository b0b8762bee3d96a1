#pragma once
// The asking side of the peer-query protocol, held by each of the tray's pipe servers.
#include "CmnUDPSocket.h"
#include "PeerTx.h"

#include <memory>
#include <string>
#include <vector>

// What the questions need of the device-API wrapper and the link manager.
class IPeerQueryHost {
public:
    virtual ~IPeerQueryHost() = default;
    virtual bool IsLocalDeviceConnected() = 0;
    virtual bool IsLocalGroupOwner() = 0;
    // The addresses of the connected peers, looked up where the peer list has none yet.
    virtual bool ConnectedPeerAddresses(std::vector<std::wstring>& addresses) = 0;
    // "xx:xx:xx:xx:xx:xx"; all zero when the adapter cannot be read.
    virtual std::wstring LocalMacText() = 0;
    // The group owner's own connected-device list.
    virtual bool ObtainConnectedPeerDeviceDetails(std::wstring& list) = 0;
};

class CPeerResponse {
public:
    explicit CPeerResponse(IPeerQueryHost& host, LocalAddressLookup lookup = LookupWifiDirectAddress);
    virtual ~CPeerResponse() = default;
    CPeerResponse(const CPeerResponse&) = delete;
    CPeerResponse& operator=(const CPeerResponse&) = delete;

    // "PORT ?" to the peer at the given address (or, when it is empty or "0.0.0.0", the
    // first connected peer); on true the port it named.
    bool ObtainFTPRespFromPeer(const std::wstring& address, std::wstring& port);
    // The pipe's status answer: connected, local device is group owner, and the connected-
    // device list in text (textUnits units, always terminated inside).
    bool ObtainPeerResponse(BYTE& connected, BYTE& localGroupOwner, wchar_t* text, size_t textUnits);

    bool HasLine() const { return (bool)m_line; }
    // While set, the waits for the line and for a reply end at once (the owner's stop).
    void SetCancelEvent(HANDLE event) { m_cancel = event; }

    enum : size_t { PortTextChars = 1023, ListTextUnits = 1025 };

private:
    bool IsLocalDeviceConnected();
    bool SetupPeerResponseSocket(bool portQuery, std::wstring& address);
    bool ObtainResponseFromGO(wchar_t* text, size_t textUnits);
    // Sends the request, again after each quiet resend pause, and takes the first reply
    // from address:1028 that starts with the word; rest is the text after it. Anything
    // else that arrives is dropped.
    bool Exchange(const std::wstring& address, const std::wstring& request, const wchar_t* word,
                  std::wstring& rest);
    // Takes the waiting messages up to the first reply of address:1028 with the word.
    bool TakeReply(const sockaddr_in& asked, const wchar_t* word, std::wstring& rest);
    bool WaitLineConnected();
    enum class Woke { Message, Quiet, Ended };
    // Quiet when the time ran out; the line's stop and the cancel event end the wait.
    Woke WaitForReply(DWORD timeoutMs);

    IPeerQueryHost& m_host;
    LocalAddressLookup m_lookup;
    std::unique_ptr<CPeerTxClient> m_line;
    HANDLE m_cancel = nullptr;
};
