#pragma once
// The peer-query client's view of the device-API wrapper; the connected-device list of the
// group owner comes from the tray's link manager, which hands it in.
#include "PeerResponse.h"

#include <functional>

class CLUMBRA_WFD_PEER_INFO;

// A connected peer's address, looked up (without the list's lock) when the wrapper has none
// yet, and stored back under it, so that the next asker need not look again. connectedPeers:
// how many peers are connected. Empty when none is found.
std::wstring LookUpPeerAddress(const CLUMBRA_WFD_PEER_INFO& peer, size_t connectedPeers);

class CWrapperPeerQueryHost : public IPeerQueryHost {
public:
    using ListSource = std::function<bool(std::wstring& list)>;
    explicit CWrapperPeerQueryHost(ListSource connectedList) : m_connectedList(std::move(connectedList)) {}

    bool IsLocalDeviceConnected() override;
    bool IsLocalGroupOwner() override;
    bool ConnectedPeerAddresses(std::vector<std::wstring>& addresses) override;
    std::wstring LocalMacText() override;
    bool ObtainConnectedPeerDeviceDetails(std::wstring& list) override;

private:
    ListSource m_connectedList;
};
