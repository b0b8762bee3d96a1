#pragma once
// The peer-query client's view of the device-API wrapper; the connected-device list of the
// group owner comes from the tray's link manager, which hands it in.
#include "PeerResponse.h"

#include <functional>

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
