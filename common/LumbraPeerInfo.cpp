// The wrapper's peer record and its conversion to and from the library's description.
#include "LumbraPeerInfo.h"
#include "TextUtil.h"

#include "Trace.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace {

const size_t kNameChars = sizeof(LUMBRA_WFD_PEER_DESCRIPTION::DeviceName) / sizeof(WCHAR) - 1; // 32 and a zero
const size_t kGroupPrefixChars = 9; // "DIRECT-xy"
// The payload length comes from the peer. Attributes fit in one management frame; a larger
// length can only be garbage, and copying it would read far past the library's block.
const DWORD kMaxBlobPayload = 0xFFFF;

DWORD BlobPayload(const BYTE* blob)
{
    DWORD length = 0;
    if (blob) memcpy(&length, blob + sizeof(DWORD), sizeof(length));
    return length;
}

// A copy of the blob when it carries at least one payload byte; null otherwise.
BYTE* CopyBlob(const BYTE* blob)
{
    DWORD payload = BlobPayload(blob);
    if (payload == 0 || payload > kMaxBlobPayload) return nullptr;
    size_t size = (size_t)payload + 2 * sizeof(DWORD);
    BYTE* copy = static_cast<BYTE*>(malloc(size));
    if (copy) memcpy(copy, blob, size);
    return copy;
}

bool ContainsDirect(const std::wstring& text)
{
    std::wstring lower(text);
    for (wchar_t& c : lower) c = (wchar_t)std::towlower(c);
    return lower.find(L"direct") != std::wstring::npos;
}

} // namespace

void TextBeforeBackslash(const std::wstring& text, std::wstring& out)
{
    out = text.substr(0, text.find(L'\\'));
}

CLUMBRA_WFD_PEER_INFO::~CLUMBRA_WFD_PEER_INFO()
{
    free(AttributeBlob);
}

CLUMBRA_WFD_PEER_INFO::CLUMBRA_WFD_PEER_INFO(const CLUMBRA_WFD_PEER_INFO& other)
{
    *this = other;
}

CLUMBRA_WFD_PEER_INFO& CLUMBRA_WFD_PEER_INFO::operator=(const CLUMBRA_WFD_PEER_INFO& other)
{
    if (this == &other) return *this;
    FullName = other.FullName;
    DisplayName = other.DisplayName;
    IpAddress = other.IpAddress;
    memcpy(DeviceMac, other.DeviceMac, sizeof(DeviceMac));
    memcpy(InterfaceMac, other.InterfaceMac, sizeof(InterfaceMac));
    DeviceRole = other.DeviceRole;
    WpsConfigMethod = other.WpsConfigMethod;
    Word1 = other.Word1;
    ChannelClass = other.ChannelClass;
    Channel = other.Channel;
    SetAttributeBlob(other.AttributeBlob);
    Word2 = other.Word2;
    DeviceCapability = other.DeviceCapability;
    GroupCapability = other.GroupCapability;
    memcpy(PrimaryDeviceType, other.PrimaryDeviceType, sizeof(PrimaryDeviceType));
    Connected = other.Connected;
    OwnLink = other.OwnLink;
    SendTo = other.SendTo;
    return *this;
}

DWORD CLUMBRA_WFD_PEER_INFO::AttributeBlobSize() const
{
    return AttributeBlob ? BlobPayload(AttributeBlob) + 2 * sizeof(DWORD) : 0;
}

void CLUMBRA_WFD_PEER_INFO::SetAttributeBlob(const BYTE* blob)
{
    BYTE* copy = CopyBlob(blob);
    free(AttributeBlob);
    AttributeBlob = copy;
}

void CLUMBRA_WFD_PEER_INFO::FromDescription(const LUMBRA_WFD_PEER_DESCRIPTION& description)
{
    memcpy(DeviceMac, description.DeviceMac, sizeof(DeviceMac));
    memcpy(InterfaceMac, description.InterfaceMac, sizeof(InterfaceMac));

    // The library's name field need not end in a zero: read no further than the field.
    size_t length = 0;
    while (length < kNameChars && description.DeviceName[length]) ++length;
    FullName.assign(description.DeviceName, length);
    if (!FullName.empty()) FullName = TrimText(FullName);
    TextBeforeBackslash(FullName, DisplayName);
    if (DisplayName.size() > kGroupPrefixChars && ContainsDirect(DisplayName))
        DisplayName.erase(0, kGroupPrefixChars);

    Word1 = description.Word1;
    Word2 = description.Word2;
    DeviceCapability = description.DeviceCapability;
    GroupCapability = description.GroupCapability;
    memcpy(PrimaryDeviceType, description.PrimaryDeviceType, sizeof(PrimaryDeviceType));
    ChannelClass = description.ChannelClass;
    Channel = description.Channel;
    DeviceRole = description.DeviceRole;
    TraceInfo(L"WFD Device Role: %d\n", DeviceRole);
    WpsConfigMethod = description.WpsConfigMethods;
    SetAttributeBlob(description.AttributeBlob);
}

void CLUMBRA_WFD_PEER_INFO::ToDescription(LUMBRA_WFD_PEER_DESCRIPTION& description) const
{
    if (FullName.size() <= kNameChars) {
        memset(description.DeviceName, 0, sizeof(description.DeviceName));
        memcpy(description.DeviceName, FullName.c_str(), FullName.size() * sizeof(WCHAR));
    }
    description.WpsConfigMethods = WpsConfigMethod;
    description.DeviceRole = DeviceRole;
    TraceInfo(L"WFD Device Role: %d\n", DeviceRole);
    description.Word1 = Word1;
    description.Word2 = Word2;
    description.DeviceCapability = DeviceCapability;
    description.GroupCapability = GroupCapability;
    description.ChannelClass = ChannelClass;
    description.Channel = Channel;
    memcpy(description.DeviceMac, DeviceMac, sizeof(DeviceMac));
    memcpy(description.InterfaceMac, InterfaceMac, sizeof(InterfaceMac));
    memcpy(description.PrimaryDeviceType, PrimaryDeviceType, sizeof(PrimaryDeviceType));
    description.AttributeBlob = CopyBlob(AttributeBlob);
}

void CLUMBRA_WFD_PEER_INFO::FreeDescriptionBlob(LUMBRA_WFD_PEER_DESCRIPTION& description)
{
    free(description.AttributeBlob);
    description.AttributeBlob = nullptr;
}
