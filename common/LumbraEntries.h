#pragma once
// The shared entries of the device-API wrapper's lists, as its callers receive them.
#include <windows.h>

#include <memory>

#include "LumbraAdapter.h"
#include "LumbraPeerInfo.h"

// A persistent-group entry, keyed by the peer MAC in its first 6 bytes.
struct CPersistentData {
    BYTE PeerMac[6] = {};
};

using LumbraAdapterPtr = std::shared_ptr<LumbraPrivateAdapter>;
using LumbraPeerPtr = std::shared_ptr<CLUMBRA_WFD_PEER_INFO>;
using LumbraConnInfoPtr = std::shared_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE>;
using LumbraPersistentPtr = std::shared_ptr<CPersistentData>;
using LumbraGOPeerStatePtr = std::shared_ptr<LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE>;
