// The device folder's requests to the tray over its server pipe: status, connect, disconnect, add device.
#pragma once
#include <windows.h>

#include "CritSec.h"
#include "PipeRecords.h"

#include <string>

constexpr const wchar_t* kTrayServerPipeName = L"\\\\.\\pipe\\HalcyxServerPipe";

// A device's connection status as the tray answers it.
enum TrayStatus : int {
    kTrayUnreachable = 0,   // not reached, or another request of this process is running
    kTrayNotConnected = 1,  // reached; the device is not connected (or no usable answer)
    kTrayConnected = 2,
};

// The one lock for all requests of this process; requests only ever try it.
CCritSec& PipeRequestLock();

void InitPipeCmdData(PIPE_CMD_DATA& data);

// ip receives the device's address text, trimmed, when the tray gave one.
TrayStatus ObtainConnectionStatus(CCritSec& lock, const BYTE mac[6], std::wstring& ip);
// Sent only when the tray answered a status request for the device first. Always 0.
int ConnectDisconectDevice(CCritSec& lock, const BYTE mac[6], bool connect);
// Has the tray open its add-device wizard. Always 0.
int s_OnAddDeviceConnect(CCritSec& lock);
