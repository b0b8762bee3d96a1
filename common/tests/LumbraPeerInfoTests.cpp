// The peer record and its conversion to and from the library's peer description.
#include "LumbraPeerInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// memset also clears the padding bytes, which the tests need because they compare whole
// descriptions with memcmp.
LUMBRA_WFD_PEER_DESCRIPTION Blank()
{
    LUMBRA_WFD_PEER_DESCRIPTION d;
    memset(&d, 0, sizeof(d));
    return d;
}

// Clears the field first so that nothing of a former, longer name remains. Up to 33 characters are
// copied, which fills the field and leaves no terminator; shorter names end in zeros.
void SetName(LUMBRA_WFD_PEER_DESCRIPTION& d, const std::wstring& name)
{
    memset(d.DeviceName, 0, sizeof(d.DeviceName));
    memcpy(d.DeviceName, name.c_str(), std::min(name.size(), (size_t)33) * sizeof(WCHAR));
}

// u32 tag, u32 payload length, payload.
std::vector<BYTE> Blob(DWORD tag, const std::vector<BYTE>& payload)
{
    std::vector<BYTE> blob(8 + payload.size());
    DWORD length = (DWORD)payload.size();
    memcpy(&blob[0], &tag, 4);
    memcpy(&blob[4], &length, 4);
    // Without a payload the vector has just 8 bytes, and blob[8] would lie past its end.
    if (!payload.empty()) memcpy(&blob[8], payload.data(), payload.size());
    return blob;
}

// The description points into the caller's vector, which must stay alive and unchanged in size
// while it is used. The fields hold different values, so a conversion that swaps two of them is
// noticed.
LUMBRA_WFD_PEER_DESCRIPTION Sample(std::vector<BYTE>& blob)
{
    LUMBRA_WFD_PEER_DESCRIPTION d = Blank();
    SetName(d, L"Phone");
    const BYTE mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const BYTE intf[6] = {0x06, 0x11, 0x22, 0x33, 0x44, 0x55};
    memcpy(d.DeviceMac, mac, 6);
    memcpy(d.InterfaceMac, intf, 6);
    d.ChannelClass = 115;
    d.Channel = 36;
    d.DeviceRole = 1;
    // 8 header bytes and 3 of payload: the 11 bytes the tests compare, with the value 3 at index
    // 10.
    blob = Blob(0xDD, {1, 2, 3});
    d.AttributeBlob = blob.data();
    d.WpsConfigMethods = 0x0188;
    d.Word1 = 0x11111111;
    d.Word2 = 0x22222222;
    d.DeviceCapability = 0x25;
    d.GroupCapability = 0x2B;
    const BYTE type[8] = {0x00, 0x50, 0xF2, 0x04, 0x0A, 0x00, 0x05, 0x00};
    memcpy(d.PrimaryDeviceType, type, 8);
    return d;
}

} // namespace

TEST(PeerInfo, ConstructorDefaults)
{
    CLUMBRA_WFD_PEER_INFO p;
    EXPECT_TRUE(p.FullName.empty() && p.DisplayName.empty() && p.IpAddress.empty());
    const BYTE zero[8] = {};
    EXPECT_EQ(0, memcmp(zero, p.DeviceMac, 6));
    EXPECT_EQ(0, memcmp(zero, p.InterfaceMac, 6));
    EXPECT_EQ(0, memcmp(zero, p.PrimaryDeviceType, 8));
    // The one numeric field that doesn't start at zero.
    EXPECT_EQ(81u, p.ChannelClass);
    EXPECT_EQ(0u, p.Channel);
    // The fields are added up so that a single check covers them: the sum is 0 if all of them are.
    EXPECT_EQ(0u, p.DeviceRole + p.WpsConfigMethod + p.Word1 + p.Word2 + p.DeviceCapability + p.GroupCapability);
    EXPECT_EQ(nullptr, p.AttributeBlob);
    EXPECT_EQ(0, p.Connected + p.OwnLink + p.SendTo);
}

TEST(PeerInfo, NamesFromDescription)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* full;
        const wchar_t* display;
    };
    // The full name only loses white space at its ends. The display name also stops at the first
    // backslash and, if the name contains "direct" in any case and is longer than 9 characters,
    // loses its first 9. These count from the start, not from the word: "My Direct" goes and " TV"
    // stays.
    const Case cases[] = {
        {L"DIRECT-xy-Phone\\Other", L"DIRECT-xy-Phone\\Other", L"-Phone"},
        {L"Direct", L"Direct", L"Direct"},
        {L"My Direct TV", L"My Direct TV", L" TV"},
        {L"DIRECT-ab", L"DIRECT-ab", L"DIRECT-ab"},      // 9 characters: kept
        {L"DIRECT-abc", L"DIRECT-abc", L"c"},            // 10 characters
        {L"  Laptop\t ", L"Laptop", L"Laptop"},
        {L"Laptop\\Office", L"Laptop\\Office", L"Laptop"},
        {L"\\Leading", L"\\Leading", L""},
        {L"Long Name Without Any Group Tag", L"Long Name Without Any Group Tag", L"Long Name Without Any Group Tag"},
        {L"   ", L"", L""},
        {L"", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LUMBRA_WFD_PEER_DESCRIPTION d = Blank();
        SetName(d, c.name);
        CLUMBRA_WFD_PEER_INFO p;
        p.FromDescription(d);
        EXPECT_EQ(c.full, p.FullName);
        EXPECT_EQ(c.display, p.DisplayName);
    }
}

TEST(PeerInfo, NameWithoutTerminatorIsCutAt32Characters)
{
    LUMBRA_WFD_PEER_DESCRIPTION d = Blank();
    // All 33 elements hold letters and 32 come through, because the last element counts as the
    // place of the terminator.
    for (int i = 0; i < 33; ++i) d.DeviceName[i] = L'a' + (i % 26);
    memset(&d.DeviceMac, 0x41, 6); // would read as more letters past the field
    CLUMBRA_WFD_PEER_INFO p;
    p.FromDescription(d);
    EXPECT_EQ(32u, p.FullName.size());
}

TEST(PeerInfo, FromDescriptionCopiesFieldsAndOwnsBlob)
{
    std::vector<BYTE> blob;
    LUMBRA_WFD_PEER_DESCRIPTION d = Sample(blob);
    CLUMBRA_WFD_PEER_INFO p;
    p.FromDescription(d);
    EXPECT_EQ(0, memcmp(d.DeviceMac, p.DeviceMac, 6));
    EXPECT_EQ(0, memcmp(d.InterfaceMac, p.InterfaceMac, 6));
    EXPECT_EQ(115u, p.ChannelClass);
    EXPECT_EQ(36u, p.Channel);
    EXPECT_EQ(1u, p.DeviceRole);
    EXPECT_EQ(0x0188u, p.WpsConfigMethod);
    EXPECT_EQ(0x11111111u, p.Word1);
    EXPECT_EQ(0x22222222u, p.Word2);
    EXPECT_EQ(0x25u, p.DeviceCapability);
    EXPECT_EQ(0x2Bu, p.GroupCapability);
    EXPECT_EQ(0, memcmp(d.PrimaryDeviceType, p.PrimaryDeviceType, 8));
    ASSERT_NE(nullptr, p.AttributeBlob);
    EXPECT_NE(blob.data(), p.AttributeBlob);
    ASSERT_EQ(11u, p.AttributeBlobSize());
    EXPECT_EQ(0, memcmp(blob.data(), p.AttributeBlob, 11));
    // The library's block may go away; the record's copy stays.
    std::fill(blob.begin(), blob.end(), 0xEE);
    EXPECT_EQ(3, p.AttributeBlob[10]);
}

TEST(PeerInfo, BlobWithoutPayloadOrWithAnImpossibleLengthIsNotCopied)
{
    std::vector<BYTE> empty = Blob(0xDD, {});
    std::vector<BYTE> huge = Blob(0xDD, {1, 2, 3});
    // The header now claims 0xFFFFFFF0 payload bytes while the vector holds 11 in all. A copy of
    // that length would run far past its end.
    const DWORD hugeLength = 0xFFFFFFF0;
    memcpy(&huge[4], &hugeLength, 4);
    for (BYTE* source : {(BYTE*)nullptr, empty.data(), huge.data()}) {
        LUMBRA_WFD_PEER_DESCRIPTION d = Blank();
        d.AttributeBlob = source;
        CLUMBRA_WFD_PEER_INFO p;
        // The temporary vector dies at the end of this statement, so the record has to copy the
        // bytes at once. Starting with a blob shows that FromDescription removes an old one and
        // doesn't merely skip the new one.
        p.SetAttributeBlob(Blob(1, {9}).data()); // replaced by "none"
        p.FromDescription(d);
        EXPECT_EQ(nullptr, p.AttributeBlob);
        LUMBRA_WFD_PEER_DESCRIPTION back = Blank();
        // Not a heap block, so ToDescription may overwrite the pointer but must not free it.
        back.AttributeBlob = reinterpret_cast<BYTE*>(&back); // whatever was there
        p.ToDescription(back);
        EXPECT_EQ(nullptr, back.AttributeBlob);
    }
}

TEST(PeerInfo, ToDescriptionRoundTrip)
{
    std::vector<BYTE> blob;
    LUMBRA_WFD_PEER_DESCRIPTION d = Sample(blob);
    CLUMBRA_WFD_PEER_INFO p;
    p.FromDescription(d);
    LUMBRA_WFD_PEER_DESCRIPTION back = Blank();
    p.ToDescription(back);
    ASSERT_NE(nullptr, back.AttributeBlob);
    EXPECT_NE(p.AttributeBlob, back.AttributeBlob);
    EXPECT_EQ(0, memcmp(blob.data(), back.AttributeBlob, 11));
    // The copy made by ToDescription is freed by the caller. The pointer is set to null as well,
    // so it can't be freed twice.
    CLUMBRA_WFD_PEER_INFO::FreeDescriptionBlob(back);
    EXPECT_EQ(nullptr, back.AttributeBlob);
    // The two blobs have different addresses by design. With the same pointer in both, one memcmp
    // covers all other fields; this one belongs to the vector and must not be freed through back.
    back.AttributeBlob = d.AttributeBlob;
    EXPECT_EQ(0, memcmp(&d, &back, sizeof(d)));
}

TEST(PeerInfo, ToDescriptionNameLength)
{
    struct Case {
        size_t chars;
        bool copied;
    };
    // The field has 33 elements including the terminator, so 32 characters is the longest name
    // written. A longer one is not shortened: the field keeps what it held, here "previous".
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{32, true}, Case{33, false}, Case{60, false}}) {
        SCOPED_TRACE(c.chars);
        CLUMBRA_WFD_PEER_INFO p;
        p.FullName.assign(c.chars, L'n');
        LUMBRA_WFD_PEER_DESCRIPTION d = Blank();
        SetName(d, L"previous");
        p.ToDescription(d);
        EXPECT_EQ(c.copied ? p.FullName : std::wstring(L"previous"), std::wstring(d.DeviceName));
    }
}

TEST(PeerInfo, CopyDuplicatesEveryFieldAndTheBlob)
{
    std::vector<BYTE> blob;
    LUMBRA_WFD_PEER_DESCRIPTION d = Sample(blob);
    CLUMBRA_WFD_PEER_INFO source;
    source.FromDescription(d);
    // FromDescription of the sample doesn't set these four, so they get values of their own for
    // the copy to carry over.
    source.IpAddress = L"192.168.49.2";
    source.Connected = 1;
    source.OwnLink = 1;
    source.SendTo = 1;

    CLUMBRA_WFD_PEER_INFO copy(source);
    CLUMBRA_WFD_PEER_INFO assigned;
    // Gives the target a blob of 8 + 5 = 13 bytes, so the assignment has to replace one of another
    // size.
    assigned.SetAttributeBlob(Blob(7, {1, 1, 1, 1, 1}).data());
    assigned = source;
    for (const CLUMBRA_WFD_PEER_INFO* c : {&copy, &assigned}) {
        EXPECT_EQ(source.FullName, c->FullName);
        EXPECT_EQ(source.DisplayName, c->DisplayName);
        EXPECT_EQ(L"192.168.49.2", c->IpAddress);
        EXPECT_EQ(1, c->Connected);
        EXPECT_EQ(1, c->OwnLink);
        EXPECT_EQ(1, c->SendTo);
        ASSERT_NE(nullptr, c->AttributeBlob);
        EXPECT_NE(source.AttributeBlob, c->AttributeBlob);
        EXPECT_EQ(0, memcmp(source.AttributeBlob, c->AttributeBlob, 11));
        LUMBRA_WFD_PEER_DESCRIPTION a = Blank(), b = Blank();
        source.ToDescription(a);
        c->ToDescription(b);
        EXPECT_EQ(0, memcmp(a.AttributeBlob, b.AttributeBlob, 11));
        // Freeing sets both blob pointers to null, so the memcmp of the whole structures below
        // isn't upset by the different addresses.
        CLUMBRA_WFD_PEER_INFO::FreeDescriptionBlob(a);
        CLUMBRA_WFD_PEER_INFO::FreeDescriptionBlob(b);
        EXPECT_EQ(0, memcmp(&a, &b, sizeof(a)));
    }
    // An assignment that freed its own blob before copying from the source would read freed memory
    // here.
    assigned = assigned; // self-assignment keeps the blob
    ASSERT_NE(nullptr, assigned.AttributeBlob);
    EXPECT_EQ(3, assigned.AttributeBlob[10]);
}
