#pragma once
// The device-API wrapper's numbered events 0-6, named once for the wrapper and its lists.
#include <windows.h>

struct LumbraDeviceEvents {
    // As SetDeviceEvent and WaitDeviceEvents take them; manual-reset.
    enum DeviceEvent : DWORD {
        EventNotification = 0,  // a notification waits
        EventAdapter = 1,       // an adapter is available
        EventPeerList = 2,      // the peer list changed
        EventStatusSet = 3,     // the connection status was set
        EventIncomingRequest = 4,
        EventConnectFailed = 5, // a connecting-info change with reason 11 arrived
        EventGOPeerState = 6,
        DeviceEventCount = 7
    };
};
