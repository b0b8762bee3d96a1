/*
 * Declares the binary contract between the library and its callers: constants, fixed record
 * layouts and exported functions. A client initialises the library, opens a handle and passes it
 * to the later calls, with an interface GUID where a call concerns one adapter. Results come back
 * in two ways: directly, as a status with library-allocated buffers, or later through the
 * registered callback, as a notification whose source and code tell how to read its data. The
 * assertions pin sizes and offsets, so a change that moves a field stops the build instead of
 * breaking callers at run time.
 */
#pragma once
// The Wi-Fi Direct device library interface as the programs call it. Every call returns 0
// on success; per-interface calls also give a reason code for failure traces. Buffers the
// library returns are released with LumbraFreeMemory.
#include <windows.h>
#include <stddef.h>

#ifdef ZRDPEERAPI_BUILD
// The library's own build defines ZRDPEERAPI_BUILD and exports the functions; other users import
// them. extern "C" keeps C++ name mangling out of the exported names.
#define ZRDPEERAPI_API extern "C" __declspec(dllexport)
#else
#define ZRDPEERAPI_API extern "C" __declspec(dllimport)
#endif

typedef void* LUMBRA_HANDLE;

#define LUMBRA_CLIENT_VERSION 7
#define LUMBRA_NOTIFICATION_MASK_ALL 0xFFFF

// Notification sources and codes.
enum {
    // The sources are separate bits, so they can be joined in a mask: interface and Wi-Fi Direct
    // together are 1 | 4 = 5.
    LUMBRA_SOURCE_INTERFACE = 1,
    LUMBRA_SOURCE_SOFTAP = 2,
    LUMBRA_SOURCE_WFD = 4,
};
// Codes have meaning only within their source: code 0 is an arrival or removal from source 1 but a
// state change from source 4. Test the source before the code.
enum {
    LUMBRA_INTF_CODE_ARRIVAL_REMOVAL = 0, // u32: 1 arrival, 2 removal
    LUMBRA_INTF_CODE_RADIO_STATE = 1,     // u32 software, u32 hardware: 1 on, 2 off
};
enum {
    LUMBRA_WFD_CODE_STATE_CHANGE = 0,
    LUMBRA_WFD_CODE_PEER_READY = 1,
    LUMBRA_WFD_CODE_DISCOVERY = 2,
    LUMBRA_WFD_CODE_GO_PEER_STATE = 3,
    LUMBRA_WFD_CODE_CONNECTING_INFO = 5,
};
// Off and removal are 2, not 0, so these words must be compared with the constants; a plain
// non-zero test would take a radio that is off for one that is on.
enum {
    LUMBRA_INTF_ARRIVAL = 1,
    LUMBRA_INTF_REMOVAL = 2,
    LUMBRA_RADIO_ON = 1,
    LUMBRA_RADIO_OFF = 2,
};
// State-change states and reasons (source 4, code 0).
enum {
    LUMBRA_WFD_STATE_IDLE = 0,
    LUMBRA_WFD_STATE_DISCOVERING = 1,
    LUMBRA_WFD_STATE_CONNECTED = 2,
};
enum {
    LUMBRA_WFD_REASON_DISCOVERY_ENDED = 1,
    LUMBRA_WFD_REASON_DISCOVERY_STOPPED = 2,
    LUMBRA_WFD_REASON_LINK = 4,
    LUMBRA_WFD_REASON_PERSISTENT_LINK = 5,
};
// Discovery notification values (source 4, code 2).
enum {
    LUMBRA_WFD_DISCOVERY_NO_RESULTS = 0,
    LUMBRA_WFD_DISCOVERY_RESULTS = 1,
    LUMBRA_WFD_DISCOVERY_REINVOKE = 3,
};
// Connecting-info change reasons (source 4, code 5).
enum {
    // Zero is a real event here, a request, and not the absence of a reason.
    LUMBRA_CONN_REASON_REQUEST = 0,
    LUMBRA_CONN_REASON_PROVISION_DISCOVERY = 1,
    LUMBRA_CONN_REASON_COMPLETE_LINK = 4,
    LUMBRA_CONN_REASON_REQUEST_PERSISTENT = 5,
    LUMBRA_CONN_REASON_FAILED = 11,
};
// Group-owner peer states (source 4, code 3).
enum {
    // Joined is zero, so a cleared record reads as a join until State is set.
    LUMBRA_GO_PEER_JOINED = 0,
    LUMBRA_GO_PEER_LEFT = 1,
};
// WPS configuration methods.
enum {
    // These are bits, and one field can hold several: all three together are 0x0188. Test for a
    // method with a mask, not with equality.
    LUMBRA_WPS_DISPLAY = 0x0008,
    LUMBRA_WPS_PUSHBUTTON = 0x0080,
    LUMBRA_WPS_KEYPAD = 0x0100,
};
// Discovery start reason that still counts as started.
#define LUMBRA_REASON_DISCOVERY_RUNNING 8
// Group-owner intents.
#define LUMBRA_GO_INTENT_OWNER 15
// Wi-Fi Direct intents run from 0 to 15 and the higher one becomes group owner, so this value
// leaves the outcome to the peer's intent.
#define LUMBRA_GO_INTENT_DEFAULT 8

// Wi-Fi Direct property ids.
enum {
    LUMBRA_WFD_PROP_DEVICE = 0,      // LUMBRA_WFD_DEVICE_PROPERTY
    LUMBRA_WFD_PROP_TEXT = 1,        // 64 wide characters
    LUMBRA_WFD_PROP_WPS = 2,         // LUMBRA_WFD_WPS_PROPERTY
    // The entries follow the count without padding: entry i starts at byte 4 + 180 * i, so the
    // second is at 184 and a list of two takes 364 bytes.
    LUMBRA_WFD_PROP_PERSISTENT = 3,  // u32 count, then LUMBRA_WFD_PERSIST_DATA entries
};
// Interface property ids.
enum {
    LUMBRA_INTF_PROP_STATE = 0,       // two u32 words
    // Two entries of 528 bytes make 1056, with the second text at byte 528 + 16 = 544.
    LUMBRA_INTF_PROP_DESCRIPTION = 1, // two LUMBRA_INTERFACE_TEXT entries
};

// The envelope each callback receives. The source and code pair selects the record type behind
// pData, and dwDataSize gives its length in bytes, which should be checked before pData is cast.
typedef struct _LUMBRA_NOTIFICATION_DATA {
    DWORD NotificationSource;
    DWORD NotificationCode;
    GUID InterfaceGuid;
    DWORD dwDataSize;
    PVOID pData;
} LUMBRA_NOTIFICATION_DATA, *PLUMBRA_NOTIFICATION_DATA;

// WINAPI is part of the type, so a callback must be declared with the same calling convention.
// context is the pointer given at registration.
typedef void(WINAPI* LUMBRA_NOTIFICATION_CALLBACK)(PLUMBRA_NOTIFICATION_DATA data, PVOID context);

// One Wi-Fi Direct peer as discovery reports it and as links and answers take it.
typedef struct _LUMBRA_WFD_PEER_DESCRIPTION {
    // Room for 32 characters and a terminator. FillDescription clears the record and copies at
    // most 32, so a longer name is cut but still terminated.
    WCHAR DeviceName[33];
    BYTE DeviceMac[6];
    DWORD ChannelClass;
    DWORD Channel;
    DWORD DeviceRole;
    BYTE InterfaceMac[6];
    // Fills bytes 90 to 95, so that the pointer after it lands on its 8-byte boundary at 96.
    BYTE Padding1[6];
    // FillDescription clears this with the rest of the record and does not set it, so test for
    // null before reading the lengths.
    PBYTE AttributeBlob;     // u32, u32 payload length, payload; lives as long as the description's block
    DWORD WpsConfigMethods;
    DWORD Word1;
    DWORD Word2;
    DWORD DeviceCapability;
    DWORD GroupCapability;
    BYTE PrimaryDeviceType[8]; // OUI (3 bytes), u16 category at 4, u16 subcategory at 6
    BYTE Reserved[796];
} LUMBRA_WFD_PEER_DESCRIPTION, *PLUMBRA_WFD_PEER_DESCRIPTION;

// A header with a variable number of entries: Peers is declared with one element, but Count tells
// how many follow. Neither sizeof nor the array bound gives the real extent.
typedef struct _LUMBRA_WFD_DISCOVERY_RESULT {
    DWORD Unread;
    DWORD Count;
    LUMBRA_WFD_PEER_DESCRIPTION Peers[1];
} LUMBRA_WFD_DISCOVERY_RESULT;
// Counts from the 8-byte header instead of sizeof the struct, which already includes one entry.
// Three peers need 8 + 3 * 928 = 2792 bytes, and none need 8.
#define LUMBRA_DISCOVERY_RESULT_SIZE(n) (8 + (n) * sizeof(LUMBRA_WFD_PEER_DESCRIPTION))

typedef struct _LUMBRA_WFD_DISCOVERY_PARAMS {
    DWORD ListenOnly;
    BYTE Reserved[12];
} LUMBRA_WFD_DISCOVERY_PARAMS;

typedef struct _LUMBRA_INTERFACE_ENTRY {
    GUID InterfaceGuid;
    WCHAR Description[256];
    BYTE Reserved[528];
} LUMBRA_INTERFACE_ENTRY;

// Uses the same one-element array form as the discovery result, but the header is a single DWORD,
// so entries start at byte 4.
typedef struct _LUMBRA_INTERFACE_LIST {
    DWORD Count;
    LUMBRA_INTERFACE_ENTRY Interfaces[1];
} LUMBRA_INTERFACE_LIST;
// Two interfaces need 4 + 2 * 1056 = 2116 bytes.
#define LUMBRA_INTERFACE_LIST_SIZE(n) (4 + (n) * sizeof(LUMBRA_INTERFACE_ENTRY))

typedef struct _LUMBRA_INTERFACE_TEXT {
    BYTE Id[16];
    WCHAR Text[256];
} LUMBRA_INTERFACE_TEXT;

// The data of a connecting-info notification. It embeds a full peer description, so a handler has
// the peer at hand without looking it up in the discovery results.
typedef struct _LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE {
    DWORD Reason;
    DWORD Unread;
    LUMBRA_WFD_PEER_DESCRIPTION Peer;
    BYTE Extra[100];
    // A single chosen method, unlike Peer.WpsConfigMethods, which describes the peer itself.
    DWORD WpsConfigMethod;
    // ConnectingInfoData copies at most nine characters into a cleared record, so the tenth stays
    // as terminator. An empty PIN leaves the text empty.
    WCHAR Pin[10];
    DWORD WordA;
    DWORD WordB;
} _LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE, LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE;

typedef struct _LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE {
    BYTE PeerMac[6];
    BYTE Padding[2];
    DWORD State;
} _LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE, LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE;

typedef struct _LUMBRA_WFD_PERSIST_DATA {
    // StateChangeData sets this to 1 when the local side is the owner, so it does not describe the
    // peer named in PeerMac.
    DWORD GroupOwner;
    BYTE PeerMac[6];
    BYTE Ssid[34];
    // The SSID is counted, not terminated; read this many bytes of Ssid and do not treat it as a C
    // string.
    DWORD SsidLength;
    CHAR Pmk[65];
    CHAR Passphrase[65];
    BYTE Padding[2];
} _LUMBRA_WFD_PERSIST_DATA, LUMBRA_WFD_PERSIST_DATA;

// State-change data (source 4, code 0): the block names the peer when persistent data is 1.
typedef struct _LUMBRA_WFD_STATE_CHANGE {
    DWORD State;
    DWORD Reason;
    // StateChangeData sets this to 1 when it is given a peer MAC and otherwise leaves it and Block
    // zero, so test it before using Block. Even when it is 1, that function fills only GroupOwner
    // and PeerMac; the SSID and key fields stay zero.
    DWORD HasPersistentData;
    LUMBRA_WFD_PERSIST_DATA Block; // peer MAC at record offset 16
} LUMBRA_WFD_STATE_CHANGE;

typedef struct _LUMBRA_WFD_DEVICE_PROPERTY {
    // One character shorter than DeviceName in the peer description, so the two arrays cannot be
    // copied by the size of the larger one.
    WCHAR DeviceName[32];
    DWORD GroupOwnerIntent;
    BYTE Reserved[28];
} LUMBRA_WFD_DEVICE_PROPERTY;

typedef struct _LUMBRA_WFD_WPS_PROPERTY {
    DWORD WpsConfigMethod;
    // Holds the eight digits and a terminator. These 18 bytes end at 22, and the compiler pads the
    // record to 24.
    WCHAR Pin[9];
} LUMBRA_WFD_WPS_PROPERTY;

typedef struct _LUMBRA_WFD_STATUS {
    DWORD State;
    DWORD IsGroupOwner;
    DWORD Reserved[6];
} LUMBRA_WFD_STATUS;

// The layouts are fixed by the library; the compiler's natural x64 alignment produces them.
static_assert(sizeof(LUMBRA_NOTIFICATION_DATA) == 40, "notification");
static_assert(offsetof(LUMBRA_NOTIFICATION_DATA, InterfaceGuid) == 8, "notification guid");
static_assert(offsetof(LUMBRA_NOTIFICATION_DATA, dwDataSize) == 24, "notification size");
// dwDataSize ends at 28, and the 8-byte pointer leaves a gap of four bytes before it.
static_assert(offsetof(LUMBRA_NOTIFICATION_DATA, pData) == 32, "notification data");
// Depends on 8-byte pointers: with 4-byte ones the record would shrink to 924 bytes, so a 32-bit
// build stops here.
static_assert(sizeof(LUMBRA_WFD_PEER_DESCRIPTION) == 928, "peer description");
static_assert(offsetof(LUMBRA_WFD_PEER_DESCRIPTION, DeviceMac) == 66, "device mac");
static_assert(offsetof(LUMBRA_WFD_PEER_DESCRIPTION, ChannelClass) == 72, "channel class");
static_assert(offsetof(LUMBRA_WFD_PEER_DESCRIPTION, Channel) == 76, "channel");
static_assert(offsetof(LUMBRA_WFD_PEER_DESCRIPTION, DeviceRole) == 80, "role");
static_assert(offsetof(LUMBRA_WFD_PEER_DESCRIPTION, InterfaceMac) == 84, "interface mac");
static_assert(offsetof(LUMBRA_WFD_PEER_DESCRIPTION, AttributeBlob) == 96, "blob");
static_assert(offsetof(LUMBRA_WFD_PEER_DESCRIPTION, WpsConfigMethods) == 104, "wps");
static_assert(offsetof(LUMBRA_WFD_PEER_DESCRIPTION, Word1) == 108, "word 1");
static_assert(offsetof(LUMBRA_WFD_PEER_DESCRIPTION, Word2) == 112, "word 2");
static_assert(offsetof(LUMBRA_WFD_PEER_DESCRIPTION, DeviceCapability) == 116, "device capability");
static_assert(offsetof(LUMBRA_WFD_PEER_DESCRIPTION, GroupCapability) == 120, "group capability");
static_assert(offsetof(LUMBRA_WFD_PEER_DESCRIPTION, PrimaryDeviceType) == 124, "primary type");
static_assert(offsetof(LUMBRA_WFD_DISCOVERY_RESULT, Count) == 4, "result count");
static_assert(offsetof(LUMBRA_WFD_DISCOVERY_RESULT, Peers) == 8, "result entries");
static_assert(sizeof(LUMBRA_WFD_DISCOVERY_PARAMS) == 16, "discovery params");
static_assert(sizeof(LUMBRA_INTERFACE_ENTRY) == 1056, "interface entry");
static_assert(offsetof(LUMBRA_INTERFACE_LIST, Interfaces) == 4, "interface list");
static_assert(sizeof(LUMBRA_INTERFACE_TEXT) == 528, "interface text");
static_assert(offsetof(LUMBRA_INTERFACE_TEXT, Text) == 16, "interface text at 16");
// WordB ends at 1068; the pointer inside Peer gives the whole record 8-byte alignment, which
// rounds the size up to 1072.
static_assert(sizeof(LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE) == 1072, "connecting info");
static_assert(offsetof(LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE, Peer) == 8, "connecting peer");
// The peer starts at 8 and its MAC is 66 bytes in, so 8 + 66 = 74.
static_assert(offsetof(LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE, Peer.DeviceMac) == 74, "connecting mac");
static_assert(offsetof(LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE, Extra) == 936, "connecting extra");
static_assert(offsetof(LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE, WpsConfigMethod) == 1036, "connecting wps");
static_assert(offsetof(LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE, Pin) == 1040, "connecting pin");
static_assert(offsetof(LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE, WordA) == 1060, "word a");
static_assert(offsetof(LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE, WordB) == 1064, "word b");
static_assert(sizeof(LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE) == 12, "go peer state");
static_assert(offsetof(LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE, State) == 8, "go state");
static_assert(sizeof(LUMBRA_WFD_PERSIST_DATA) == 180, "persist data");
static_assert(offsetof(LUMBRA_WFD_PERSIST_DATA, PeerMac) == 4, "persist mac");
static_assert(offsetof(LUMBRA_WFD_PERSIST_DATA, Ssid) == 10, "persist ssid");
static_assert(offsetof(LUMBRA_WFD_PERSIST_DATA, SsidLength) == 44, "persist ssid length");
static_assert(offsetof(LUMBRA_WFD_PERSIST_DATA, Pmk) == 48, "persist pmk");
// Pmk takes 65 bytes from 48, so this starts at an odd offset. That is fine for single-byte
// characters, and the two padding bytes bring the end from 178 to 180.
static_assert(offsetof(LUMBRA_WFD_PERSIST_DATA, Passphrase) == 113, "persist passphrase");
static_assert(offsetof(LUMBRA_WFD_PERSIST_DATA, Padding) == 178, "persist padding");
static_assert(offsetof(LUMBRA_WFD_STATE_CHANGE, Block) == 12, "state block");
static_assert(offsetof(LUMBRA_WFD_STATE_CHANGE, Block.PeerMac) == 16, "state block mac");
static_assert(sizeof(LUMBRA_WFD_DEVICE_PROPERTY) == 96, "property 0");
static_assert(offsetof(LUMBRA_WFD_DEVICE_PROPERTY, GroupOwnerIntent) == 64, "property 0 intent");
static_assert(sizeof(LUMBRA_WFD_WPS_PROPERTY) == 24, "property 2");
static_assert(offsetof(LUMBRA_WFD_WPS_PROPERTY, Pin) == 4, "property 2 pin");
static_assert(offsetof(LUMBRA_WFD_STATUS, IsGroupOwner) == 4, "status group owner");

// Library lifetime and client handles.
ZRDPEERAPI_API DWORD WINAPI LumbraInitialize(DWORD reserved);
ZRDPEERAPI_API DWORD WINAPI LumbraUninitialize(DWORD reserved);
// Gives two results through pointers, the negotiated version and the handle; the return value is
// only the status.
ZRDPEERAPI_API DWORD WINAPI LumbraOpenHandle(DWORD clientVersion, DWORD reserved, DWORD* negotiatedVersion,
                                             LUMBRA_HANDLE* handle);
ZRDPEERAPI_API DWORD WINAPI LumbraCloseHandle(LUMBRA_HANDLE handle, DWORD reserved);
// A null callback with a zero mask unregisters.
ZRDPEERAPI_API DWORD WINAPI LumbraRegisterNotification(LUMBRA_HANDLE handle, DWORD sourceMask,
                                                       LUMBRA_NOTIFICATION_CALLBACK callback, PVOID context,
                                                       DWORD reserved);

// Memory: property buffers handed in come from LumbraAllocateMemory; every returned buffer is
// freed with LumbraFreeMemory.
ZRDPEERAPI_API PVOID WINAPI LumbraAllocateMemory(DWORD size);
// Free a returned list or result once, as a whole, because its entries lie inside the same block.
ZRDPEERAPI_API DWORD WINAPI LumbraFreeMemory(PVOID memory);

// Interfaces.
ZRDPEERAPI_API DWORD WINAPI LumbraEnumInterfaces(LUMBRA_HANDLE handle, DWORD reserved, LUMBRA_INTERFACE_LIST** list);
ZRDPEERAPI_API DWORD WINAPI LumbraInterfaceQueryProperty(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                         DWORD id, DWORD* size, PVOID* buffer, DWORD* reason,
                                                         DWORD reserved);

// Wi-Fi Direct properties.
ZRDPEERAPI_API DWORD WINAPI LumbraWFDQueryProperty(LUMBRA_HANDLE handle, const GUID* interfaceGuid, DWORD id,
                                                   DWORD* size, PVOID* buffer, DWORD* reason, DWORD reserved);
// Takes size and buffer by value, where the query takes pointers to both in order to return them.
ZRDPEERAPI_API DWORD WINAPI LumbraWFDSetProperty(LUMBRA_HANDLE handle, const GUID* interfaceGuid, DWORD id,
                                                 DWORD size, PVOID buffer, DWORD* reason, DWORD reserved);

// Discovery.
ZRDPEERAPI_API DWORD WINAPI LumbraWFDDiscoverStart(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                   const LUMBRA_WFD_DISCOVERY_PARAMS* params, DWORD* reason,
                                                   DWORD reserved);
ZRDPEERAPI_API DWORD WINAPI LumbraWFDDiscoverStop(LUMBRA_HANDLE handle, const GUID* interfaceGuid, DWORD* reason,
                                                  DWORD reserved);
// Has no reason parameter, so the status alone explains a failure. Blobs in the entries live only
// as long as this block; copy what is needed before freeing it.
ZRDPEERAPI_API DWORD WINAPI LumbraWFDDiscoverGetResult(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                       LUMBRA_WFD_DISCOVERY_RESULT** result, DWORD reserved);

// Links and answers to requests. The PIN is UTF-16 text, null for push button.
ZRDPEERAPI_API DWORD WINAPI LumbraWFDCreateLinkStart(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                     const LUMBRA_WFD_PEER_DESCRIPTION* peer, DWORD* reason,
                                                     DWORD reserved);
// Names no peer, unlike the start call, so the interface alone selects what is stopped.
ZRDPEERAPI_API DWORD WINAPI LumbraWFDCreateLinkStop(LUMBRA_HANDLE handle, const GUID* interfaceGuid, DWORD* reason,
                                                    DWORD reserved);
// Answers a request that has already arrived; with none to answer the result is
// ERROR_INVALID_STATE.
ZRDPEERAPI_API DWORD WINAPI LumbraWFDAcceptRejectCreateLink(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                            const LUMBRA_WFD_PEER_DESCRIPTION* peer, BOOL accept,
                                                            const WCHAR* pin, DWORD* reason, DWORD reserved);
ZRDPEERAPI_API DWORD WINAPI LumbraWFDAcceptRejectProvDisRequest(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                                const LUMBRA_WFD_PEER_DESCRIPTION* peer, BOOL accept,
                                                                const WCHAR* pin, DWORD* reason, DWORD reserved);
ZRDPEERAPI_API DWORD WINAPI LumbraWFDWaitForPeerCompleteCreateLink(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                                   const LUMBRA_WFD_PEER_DESCRIPTION* peer,
                                                                   const WCHAR* pin,
                                                                   const LUMBRA_WFD_DISCOVERY_PARAMS* params,
                                                                   DWORD* reason, DWORD reserved);

// Local status: a LUMBRA_WFD_STATUS block.
ZRDPEERAPI_API DWORD WINAPI LumbraWFDQueryStatus(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                 LUMBRA_WFD_STATUS** status, DWORD reserved);

// WPS PINs: 8 digits, the last the WPS checksum digit.
ZRDPEERAPI_API DWORD WINAPI LumbraGenerateWpsPin(WCHAR* buffer, DWORD chars);
// Returns a status and not a truth value: 0 means the PIN is valid, so using the result directly
// as a condition would reverse its meaning.
ZRDPEERAPI_API DWORD WINAPI LumbraValidateWpsPin(const WCHAR* pin);
