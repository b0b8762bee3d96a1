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

namespace {

// The fields the peer record and the library's description share by name, copied from one
// to the other in either direction, or from record to record.
template <class To, class From>
void CopySharedFields(To& to, const From& from)
{
    static_assert(sizeof(to.DeviceMac) == sizeof(from.DeviceMac), "MAC fields differ");
    static_assert(sizeof(to.InterfaceMac) == sizeof(from.InterfaceMac), "MAC fields differ");
    static_assert(sizeof(to.PrimaryDeviceType) == sizeof(from.PrimaryDeviceType), "type fields differ");
    memcpy(to.DeviceMac, from.DeviceMac, sizeof(to.DeviceMac));
    memcpy(to.InterfaceMac, from.InterfaceMac, sizeof(to.InterfaceMac));
    to.DeviceRole = from.DeviceRole;
    to.Word1 = from.Word1;
    to.Word2 = from.Word2;
    to.DeviceCapability = from.DeviceCapability;
    to.GroupCapability = from.GroupCapability;
    to.ChannelClass = from.ChannelClass;
    to.Channel = from.Channel;
    memcpy(to.PrimaryDeviceType, from.PrimaryDeviceType, sizeof(to.PrimaryDeviceType));
}

} // namespace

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
    CopySharedFields(*this, other);
    WpsConfigMethod = other.WpsConfigMethod;
    SetAttributeBlob(other.AttributeBlob);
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
    CopySharedFields(*this, description);

    // The library's name field need not end in a zero: read no further than the field.
    size_t length = 0;
    while (length < kNameChars && description.DeviceName[length]) ++length;
    FullName.assign(description.DeviceName, length);
    if (!FullName.empty()) FullName = TrimText(FullName);
    TextBeforeBackslash(FullName, DisplayName);
    if (DisplayName.size() > kGroupPrefixChars && ContainsDirect(DisplayName))
        DisplayName.erase(0, kGroupPrefixChars);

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
    CopySharedFields(description, *this);
    description.WpsConfigMethods = WpsConfigMethod;
    TraceInfo(L"WFD Device Role: %d\n", DeviceRole);
    description.AttributeBlob = CopyBlob(AttributeBlob);
}

void CLUMBRA_WFD_PEER_INFO::FreeDescriptionBlob(LUMBRA_WFD_PEER_DESCRIPTION& description)
{
    free(description.AttributeBlob);
    description.AttributeBlob = nullptr;
}
