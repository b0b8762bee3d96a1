#pragma once
// The wrapper's record of one Wi-Fi Direct peer, and its conversion to the library's description.
#include <windows.h>

#include <string>

#include "zrdpeerapi.h"

// One Wi-Fi Direct peer known to the device-API wrapper.
class CLUMBRA_WFD_PEER_INFO {
public:
    CLUMBRA_WFD_PEER_INFO() = default;
    virtual ~CLUMBRA_WFD_PEER_INFO();
    CLUMBRA_WFD_PEER_INFO(const CLUMBRA_WFD_PEER_INFO& other);
    CLUMBRA_WFD_PEER_INFO& operator=(const CLUMBRA_WFD_PEER_INFO& other);

    // From the library's description: names trimmed and shortened for display, blob copied.
    void FromDescription(const LUMBRA_WFD_PEER_DESCRIPTION& description);
    // Into a description for the library. A name longer than 32 characters leaves the
    // description's name as it was. The blob put into the description is a new copy that
    // the caller releases with FreeDescriptionBlob.
    void ToDescription(LUMBRA_WFD_PEER_DESCRIPTION& description) const;
    static void FreeDescriptionBlob(LUMBRA_WFD_PEER_DESCRIPTION& description);

    // The blob: u32, u32 payload length, payload; malloc'ed and owned by the record.
    DWORD AttributeBlobSize() const;
    void SetAttributeBlob(const BYTE* blob);

    std::wstring FullName;
    std::wstring DisplayName;
    std::wstring IpAddress;
    BYTE DeviceMac[6] = {};
    BYTE InterfaceMac[6] = {};
    DWORD DeviceRole = 0;       // 1: the peer is the group owner
    DWORD WpsConfigMethod = 0;
    DWORD Word1 = 0;            // carried unchanged
    DWORD ChannelClass = 81;
    DWORD Channel = 0;
    BYTE* AttributeBlob = nullptr;
    DWORD Word2 = 0;            // carried unchanged
    DWORD DeviceCapability = 0;
    DWORD GroupCapability = 0;
    BYTE PrimaryDeviceType[8] = {}; // OUI (3 bytes), u16 category at 4, u16 subcategory at 6
    BYTE Connected = 0;
    BYTE OwnLink = 0;
    BYTE SendTo = 0;
};

// The text up to its first backslash, or all of it.
void TextBeforeBackslash(const std::wstring& text, std::wstring& out);
