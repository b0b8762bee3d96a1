#pragma once
#include <windows.h>

#include <cstddef>

// One persistent group as the device library takes it (property 3): 180 bytes, little-endian.
struct _LUMBRA_WFD_PERSIST_DATA {
    DWORD GroupOwner;       // 1 when the local device was the group owner
    BYTE PeerMac[6];
    BYTE Ssid[34];
    DWORD SsidLength;
    char Pmk[65];           // 8-bit text with its NUL
    char Passphrase[65];    // 8-bit text with its NUL
    BYTE Padding[2];
};

static_assert(sizeof(_LUMBRA_WFD_PERSIST_DATA) == 180, "persist data is 180 bytes");
static_assert(offsetof(_LUMBRA_WFD_PERSIST_DATA, GroupOwner) == 0, "layout");
static_assert(offsetof(_LUMBRA_WFD_PERSIST_DATA, PeerMac) == 4, "layout");
static_assert(offsetof(_LUMBRA_WFD_PERSIST_DATA, Ssid) == 10, "layout");
static_assert(offsetof(_LUMBRA_WFD_PERSIST_DATA, SsidLength) == 44, "layout");
static_assert(offsetof(_LUMBRA_WFD_PERSIST_DATA, Pmk) == 48, "layout");
static_assert(offsetof(_LUMBRA_WFD_PERSIST_DATA, Passphrase) == 113, "layout");
static_assert(offsetof(_LUMBRA_WFD_PERSIST_DATA, Padding) == 178, "layout");
