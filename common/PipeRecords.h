// The binary records that cross the tray's two named pipes, laid out byte for byte.
#pragma once
#include <windows.h>

#include <cstddef>

// Command codes of PIPE_CMD_DATA.
enum PIPE_COMMAND : DWORD {
    eCONNECT_DEVICE = 0,
    eDISCONNECT_DEVICE = 1,
    eGET_DEVICE_STATUS = 2,
    eADD_DEVICE = 3,
    eGET_DEVICE_IP = 4,
    eADD_DEVICE_FROM_SENDTO = 5,
};

// Command request and status answer, 48 bytes. Texts are UTF-16LE with a terminator.
struct PIPE_CMD_DATA {
    BYTE mac[6];        // all zero: no particular device
    BYTE pad0[2];
    PIPE_COMMAND command;
    BYTE connected;     // answer only
    BYTE pad1;
    WCHAR ip[16];       // answer only
    BYTE pad2[2];
};

// FTP-port query and its answer, 46 bytes.
struct PIPE_PORT_DATA {
    WCHAR port[6];      // empty in the request, at most 4 digits in the answer
    WCHAR ip[17];       // the peer asked about; echoed in the answer
};

// Device-list query and its answer, 2050 bytes; the request's content is not read.
struct PIPE_STATUS_DATA {
    BYTE connected;
    BYTE groupOwner;
    WCHAR text[1024];   // the connected-device list
};

static_assert(sizeof(PIPE_COMMAND) == 4, "command is 32 bits");
static_assert(sizeof(PIPE_CMD_DATA) == 48, "PIPE_CMD_DATA size");
static_assert(offsetof(PIPE_CMD_DATA, mac) == 0, "mac offset");
static_assert(offsetof(PIPE_CMD_DATA, command) == 8, "command offset");
static_assert(offsetof(PIPE_CMD_DATA, connected) == 12, "connected offset");
static_assert(offsetof(PIPE_CMD_DATA, ip) == 14, "ip offset");
static_assert(offsetof(PIPE_CMD_DATA, pad2) == 46, "tail padding offset");
static_assert(sizeof(PIPE_PORT_DATA) == 46, "PIPE_PORT_DATA size");
static_assert(offsetof(PIPE_PORT_DATA, port) == 0, "port offset");
static_assert(offsetof(PIPE_PORT_DATA, ip) == 12, "port record ip offset");
static_assert(sizeof(PIPE_STATUS_DATA) == 2050, "PIPE_STATUS_DATA size");
static_assert(offsetof(PIPE_STATUS_DATA, groupOwner) == 1, "group owner offset");
static_assert(offsetof(PIPE_STATUS_DATA, text) == 2, "text offset");
