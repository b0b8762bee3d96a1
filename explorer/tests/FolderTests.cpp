// The device folder, its item ids, enumeration, columns, comparisons, categories and view callback.
#include "ShellUuids.h"
#include "FolderFixture.h"

#include "Categories.h"
#include "CorvaneGuids.h"
#include "DeviceItemId.h"
#include "FolderViewCB.h"
#include "FolderViewImpl.h"

#include "zrdpeersim.h"

#include <shlwapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <functional>
#include <set>

using Microsoft::WRL::ComPtr;

namespace {

// Drives a CFolderViewImpl directly through its COM interfaces, with no registration and no
// Explorer window. The fixture opens an OLE apartment and roots a new folder at the desktop for
// each test; the tests then seed devices in the registry and enumerate them, or hand the folder
// ids built byte by byte. Most checks are tables of inputs and expected results run through one
// loop. This constant is initialised before any test body runs, so UseOwnRadio has been called by
// then.
const bool kOwnRadio = (zrdsim::UseOwnRadio(L"explorer-folder"), true);

// kMacB starts with 00 and kMacA with 0A, so B sorts before A; the comparison table depends on
// that.
const BYTE kMacA[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
const BYTE kMacB[6] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};

// Comparison methods return their result as a signed 16-bit number in the low word of the HRESULT:
// 0xFFFF is -1 (first before second), 0 is equal, 1 is after.
USHORT Code(HRESULT hr) { return USHORT(HRESULT_CODE(hr)); }

// The suites below are aliases of this class, so they share its setup and differ only in the name
// they are reported under. Each test gets its own folder object.
class ComApartment : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // SUCCEEDED also accepts S_FALSE, the answer when the thread already has an apartment;
        // that call needs its OleUninitialize as well.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        // Attach takes over the reference the new object starts with; assigning the raw pointer
        // would add a second one and the folder would never be destroyed.
        folder.Attach(new CFolderViewImpl());
        PIDLIST_ABSOLUTE desktop = nullptr;
        ASSERT_EQ(S_OK, SHGetFolderLocation(nullptr, CSIDL_DESKTOP, nullptr, 0, &desktop));
        // The folder needs a root before it can give full parsing names. The desktop list is freed
        // straight after, while the folder is still in use.
        ASSERT_EQ(S_OK, folder->Initialize(desktop));
        CoTaskMemFree(desktop);
    }
    void TearDown() override
    {
        // The folder has to go while the apartment still exists, since releasing it may release
        // shell objects that it holds.
        folder.Reset();
        OleUninitialize();
        RegistryTest::TearDown();
    }

    // Every id the folder lists, in its order.
    std::vector<UniquePidl> Enumerate(SHCONTF flags = SHCONTF_NONFOLDERS)
    {
        std::vector<UniquePidl> ids;
        ComPtr<IEnumIDList> list;
        EXPECT_EQ(S_OK, folder->EnumObjects(nullptr, flags, &list));
        if (!list) return ids;
        // Asking for one id at a time is what allows the null count pointer; a larger batch
        // without one is refused. Each id becomes the caller's and is freed by its UniquePidl.
        PITEMID_CHILD id = nullptr;
        while (list->Next(1, &id, nullptr) == S_OK) ids.emplace_back(reinterpret_cast<ITEMIDLIST*>(id));
        return ids;
    }
    std::wstring Cell(PCUITEMID_CHILD id, UINT column)
    {
        SHELLDETAILS d = {};
        // The marker matches no expected cell text, so a failed call shows up as a wrong row and
        // not as an empty name.
        if (FAILED(folder->GetDetailsOf(id, column, &d))) return L"<failed>";
        return StrRetText(d.str);
    }

    ComPtr<CFolderViewImpl> folder;
};

using ItemIds = ComApartment;

TEST_F(ItemIds, AFiveCharacterNameGivesTheDocumentedBytes)
{
    UniquePidl id = DeviceItemId::Make(L"Phone", kMacA);
    ASSERT_TRUE(id);
    // 0x19 is cb, 25 bytes; the count 0x06 is five characters and their zero. The last two of the
    // 27 bytes lie outside cb: they are the terminator of the id list.
    const BYTE expected[27] = {0x19, 0x00, 0x34, 0x12, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x06, 'P', 0, 'h',
                               0,    'o',  0,    'n',  0,    'e',  0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(0, memcmp(expected, id.get(), sizeof(expected)));
    // The count is one byte and includes the terminator: 254 characters give 255, which still
    // fits, while 255 would need 256.
    EXPECT_FALSE(DeviceItemId::Make(std::wstring(255, L'x'), kMacA));
    EXPECT_TRUE(DeviceItemId::Make(std::wstring(254, L'x'), kMacA));
}

// Ids as a persisted id list could bring them: every operation that reads one checks it.
TEST_F(ItemIds, EveryOperationRefusesAMalformedId)
{
    std::vector<BYTE> good = MakeIdBytes(L"Phone", kMacA);
    // Copies the good id and changes one byte, so each case breaks a single field. Offset 0 is the
    // low byte of cb, 2 the signature's, 10 the character count.
    auto with = [&](size_t offset, BYTE value) {
        std::vector<BYTE> b = good;
        b[offset] = value;
        return b;
    };
    std::vector<BYTE> noTerminator = with(10, 5);  // cch 5: the five characters, no zero
    // The sizes are judged against each other. A count of 255 needs 11 + 510 bytes but cb says 25;
    // with cb 15 the six counted units need 11 + 12 = 23. The well-formed row proves that the
    // operations do succeed on a good id, so the refusals come from the changed byte.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT expected;
    } cases[] = {
        {"well formed", good, S_OK},
        {"wrong signature", with(2, 0x35), E_INVALIDARG},
        {"cb 4, cch 255", {0x04, 0x00, 0x34, 0x12}, E_INVALIDARG},
        {"cch beyond cb", with(10, 255), E_INVALIDARG},
        {"cch 0", with(10, 0), E_INVALIDARG},
        {"name not terminated", noTerminator, E_INVALIDARG},
        {"cb shorter than the name", with(0, 15), E_INVALIDARG},
        {"cb below the header", with(0, 12), E_INVALIDARG},
    };
    // Each entry brings one folder method to the same shape, an id in and an HRESULT out, and
    // frees whatever a successful call returned. A new method that reads ids belongs in this
    // table.
    struct Operation {
        const char* name;
        std::function<HRESULT(PCUITEMID_CHILD)> run;
    } operations[] = {
        {"GetAttributesOf", [&](PCUITEMID_CHILD id) { SFGAOF a = ~0u; return folder->GetAttributesOf(1, &id, &a); }},
        {"GetDetailsEx", [&](PCUITEMID_CHILD id) {
             VARIANT v;
             HRESULT hr = folder->GetDetailsEx(id, &PKEY_QUINTREL_MAC_ADDRESS, &v);
             VariantClear(&v);
             return hr;
         }},
        {"GetDetailsOf", [&](PCUITEMID_CHILD id) {
             SHELLDETAILS d = {};
             HRESULT hr = folder->GetDetailsOf(id, 0, &d);
             if (SUCCEEDED(hr)) StrRetText(d.str);
             return hr;
         }},
        {"GetDisplayNameOf", [&](PCUITEMID_CHILD id) {
             STRRET s = {};
             HRESULT hr = folder->GetDisplayNameOf(id, SHGDN_NORMAL, &s);
             if (SUCCEEDED(hr)) StrRetText(s);
             return hr;
         }},
        {"BindToObject", [&](PCUITEMID_CHILD id) {
             ComPtr<IShellFolder> child;
             return folder->BindToObject(id, nullptr, IID_PPV_ARGS(&child));
         }},
        {"GetUIObjectOf icon", [&](PCUITEMID_CHILD id) {
             ComPtr<IExtractIconW> icon;
             return folder->GetUIObjectOf(nullptr, 1, &id, __uuidof(IExtractIconW), nullptr, &icon);
         }},
        {"CompareIDs", [&](PCUITEMID_CHILD id) {
             HRESULT hr = folder->CompareIDs(SHCIDS_CANONICALONLY, id, id);
             // A successful comparison may carry a nonzero result in its code, so every success is
             // reduced to S_OK before the table compares it.
             return SUCCEEDED(hr) ? S_OK : hr;
         }},
        {"GetCategory", [&](PCUITEMID_CHILD id) {
             ComPtr<ICategoryProvider> provider;
             ComPtr<ICategorizer> categorizer;
             folder->CreateViewObject(nullptr, IID_PPV_ARGS(&provider));
             provider->CreateCategory(&CAT_GUID_MAC, IID_PPV_ARGS(&categorizer));
             DWORD category = 0;
             return categorizer->GetCategory(1, &id, &category);
         }},
    };
    for (const auto& c : cases) {
        // AsId only casts, so this vector has to outlive all the operations run on it.
        std::vector<BYTE> bytes = IdBytes(c.bytes);
        for (const auto& op : operations)
            EXPECT_EQ(c.expected, op.run(AsId(bytes))) << c.what << " / " << op.name;
    }
}

TEST_F(ItemIds, AttributesKeepOnlySubfolderAndReadOnlyForExactlyOneItem)
{
    std::vector<BYTE> id = IdBytes(MakeIdBytes(L"Phone", kMacA));
    PCUITEMID_CHILD ids[2] = {AsId(id), AsId(id)};
    // All bits are set going in, so what comes back is exactly the set of attributes the folder
    // leaves standing.
    SFGAOF a = ~0u;
    EXPECT_EQ(S_OK, folder->GetAttributesOf(1, ids, &a));
    // 0x80000000 is SFGAO_HASSUBFOLDER and 0x00040000 is SFGAO_READONLY.
    EXPECT_EQ(SFGAOF(0x80040000), a);
    EXPECT_EQ(E_INVALIDARG, folder->GetAttributesOf(2, ids, &a));
    EXPECT_EQ(E_INVALIDARG, folder->GetAttributesOf(0, ids, &a));
}

// Folders bound below folders stop at the deepest level, also for lists far deeper than that.
TEST_F(ItemIds, NestingStopsAtTheDeepestLevel)
{
    std::vector<BYTE> one = MakeIdBytes(L"Phone", kMacA);
    for (size_t depth : {1u, 5u, 6u, 40u}) {
        // The same 25-byte id repeated, then one terminator: depth 40 gives 40 * 25 + 2 = 1002
        // bytes.
        std::vector<BYTE> list = Chain(std::vector<std::vector<BYTE>>(depth, one));
        ComPtr<IShellFolder> child;
        HRESULT hr = folder->BindToObject(reinterpret_cast<PCUIDLIST_RELATIVE>(list.data()), nullptr, IID_PPV_ARGS(&child));
        if (depth <= CFolderViewImpl::kMaxLevel) {
            ASSERT_EQ(S_OK, hr) << depth;
            ComPtr<IEnumIDList> items;
            // A folder at the deepest level can still be bound but has no items: EnumObjects
            // answers S_FALSE and leaves the enumerator null. Callers have to check the pointer,
            // because S_FALSE passes SUCCEEDED.
            EXPECT_EQ(depth == CFolderViewImpl::kMaxLevel ? S_FALSE : S_OK, child->EnumObjects(nullptr, SHCONTF_NONFOLDERS, &items)) << depth;
            EXPECT_EQ(depth == CFolderViewImpl::kMaxLevel, items == nullptr) << depth;
        } else {
            EXPECT_EQ(E_INVALIDARG, hr) << depth;
            EXPECT_FALSE(child);
            // Comparing needs a folder per level but the last: six ids still compare.
            if (depth > CFolderViewImpl::kMaxLevel + 1) {
                EXPECT_EQ(E_INVALIDARG, folder->CompareIDs(0, reinterpret_cast<PCUIDLIST_RELATIVE>(list.data()),
                                                       reinterpret_cast<PCUIDLIST_RELATIVE>(list.data())));
            }
        }
    }
    // A later id in the list that is forged refuses the whole list.
    std::vector<BYTE> forged = Chain({one, {0x04, 0x00, 0x34, 0x12}});
    ComPtr<IShellFolder> child;
    // The first id is good and the second has a cb of 4, which ends right after the signature.
    // Binding has to fail as a whole and not stop at the first folder.
    EXPECT_EQ(E_INVALIDARG, folder->BindToObject(reinterpret_cast<PCUIDLIST_RELATIVE>(forged.data()), nullptr, IID_PPV_ARGS(&child)));
}

using Enumeration = ComApartment;

// Empty, huge and non-Latin names are listed; a key that is no MAC is not; a huge name is cut
// and every device after it still appears.
TEST_F(Enumeration, ListsEveryRememberedDeviceWithNameAndMac)
{
    const std::wstring huge(600, L'h');
    SeedDevices({{L"0a:1b:2c:3d:4e:5f", L"Alpha-Phone"},
                 {L"00:11:22:aa:bb:cc", L"beta tv"},
                 {L"02:00:00:00:00:01", L""},
                 {L"02:00:00:00:00:02", huge},
                 {L"02:00:00:00:00:03", L"\u65E5\u672C display"},
                 {L"not-a-mac", L"Ghost"}});
    // Sets, because the order in which devices are listed is not part of what this test promises.
    std::set<std::pair<std::wstring, std::wstring>> rows;
    for (const auto& id : Enumerate()) rows.insert({Cell(id.get(), 0), Cell(id.get(), 1)});
    std::set<std::pair<std::wstring, std::wstring>> expected = {
        {L"Alpha-Phone", L"0A:1B:2C:3D:4E:5F"},
        {L"beta tv", L"00:11:22:AA:BB:CC"},
        {L"", L"02:00:00:00:00:01"},
        {huge.substr(0, 254), L"02:00:00:00:00:02"},
        {L"\u65E5\u672C display", L"02:00:00:00:00:03"},
    };
    EXPECT_EQ(expected, rows);
}

TEST_F(Enumeration, BatchesFlagsAndCounts)
{
    SeedDevices({{L"0a:1b:2c:3d:4e:5f", L"A"}, {L"00:11:22:aa:bb:cc", L"B"}});
    ComPtr<IEnumIDList> list;
    ASSERT_EQ(S_OK, folder->EnumObjects(nullptr, SHCONTF_NONFOLDERS, &list));
    PITEMID_CHILD ids[4] = {};
    // More than one id without a count pointer is refused, since the caller could not tell how
    // many to free. The refusal does not move the position: the next call still gets both ids.
    EXPECT_EQ(E_INVALIDARG, list->Next(2, ids, nullptr));
    ULONG fetched = 99;
    // Four are asked for and two exist: S_FALSE with a count of 2. Those two belong to the caller
    // although the call did not return S_OK.
    EXPECT_EQ(S_FALSE, list->Next(4, ids, &fetched));
    EXPECT_EQ(2u, fetched);
    for (ULONG i = 0; i < fetched; ++i) CoTaskMemFree(ids[i]);
    EXPECT_EQ(S_OK, list->Reset());
    EXPECT_EQ(S_OK, list->Skip(ULONG_MAX));
    EXPECT_EQ(S_OK, list->Skip(5));  // saturates instead of wrapping to the start
    EXPECT_EQ(S_FALSE, list->Next(1, ids, &fetched));
    EXPECT_EQ(0u, fetched);
    // Items do not count as folders here, so this list is empty. Enumerate still expects S_OK and
    // a real enumerator, unlike the S_FALSE and null pointer at the deepest level.
    EXPECT_TRUE(Enumerate(SHCONTF_FOLDERS).empty());
    EXPECT_EQ(2u, Enumerate(SHCONTF_STORAGE).size());
}

using Columns = ComApartment;

TEST_F(Columns, HeadersStatesAndKeys)
{
    struct Case {
        UINT column;
        HRESULT header;
        const wchar_t* text;
        int format;
        HRESULT state;
        HRESULT map;
    } cases[] = {
        {0, S_OK, L"Name", LVCFMT_LEFT, S_OK, S_OK},
        {1, S_OK, L"MAC Address", LVCFMT_RIGHT, S_OK, S_OK},
        {2, E_FAIL, nullptr, 0, E_INVALIDARG, E_FAIL},
        {3, E_FAIL, nullptr, 0, E_INVALIDARG, E_FAIL},
    };
    for (const auto& c : cases) {
        SHELLDETAILS d = {};
        // A null id asks for the column's header instead of an item's cell.
        EXPECT_EQ(c.header, folder->GetDetailsOf(nullptr, c.column, &d)) << c.column;
        // Checked for the refused columns too: the width is filled in even when the call fails.
        EXPECT_EQ(24, d.cxChar);
        if (c.text) {
            EXPECT_EQ(c.text, StrRetText(d.str));
            EXPECT_EQ(c.format, d.fmt);
        }
        SHCOLSTATEF state = 0;
        EXPECT_EQ(c.state, folder->GetDefaultColumnState(c.column, &state)) << c.column;
        // 0x11 is SHCOLSTATE_TYPE_STR (1) with SHCOLSTATE_ONBYDEFAULT (0x10): a text column shown
        // from the start.
        if (c.state == S_OK) { EXPECT_EQ(SHCOLSTATEF(0x11), state); }
        PROPERTYKEY key;
        EXPECT_EQ(c.map, folder->MapColumnToSCID(c.column, &key)) << c.column;
    }
}

TEST_F(Columns, DetailsValuesByKey)
{
    std::vector<BYTE> id = IdBytes(MakeIdBytes(L"Phone", kMacA));
    // Same format id but another property number, so a lookup that compares only the GUID would
    // wrongly answer with the name. An unknown key is no error: it gives S_OK and an empty
    // variant.
    const PROPERTYKEY other = {PKEY_ItemNameDisplay_.fmtid, 11};
    struct Case {
        const PROPERTYKEY* key;
        VARTYPE type;
        const wchar_t* text;
    } cases[] = {
        {&PKEY_ItemNameDisplay_, VT_BSTR, L"Phone"},
        {&PKEY_QUINTREL_MAC_ADDRESS, VT_BSTR, L"0A:1B:2C:3D:4E:5F"},
        {&PKEY_PropList_PreviewDetails_, VT_BSTR, L"prop:Quintrel.WiFiDirect.MAC"},
        {&other, VT_EMPTY, nullptr},
    };
    for (const auto& c : cases) {
        VARIANT v;
        EXPECT_EQ(S_OK, folder->GetDetailsEx(AsId(id), c.key, &v));
        EXPECT_EQ(c.type, v.vt);
        if (c.text) { EXPECT_STREQ(c.text, v.bstrVal); }
        VariantClear(&v);
    }
}

TEST_F(Columns, DisplayNamesByFlags)
{
    std::vector<BYTE> id = IdBytes(MakeIdBytes(L"Phone", kMacA));
    PIDLIST_ABSOLUTE self = nullptr;
    ASSERT_EQ(S_OK, folder->GetCurFolder(&self));
    wchar_t* parsing = nullptr;
    ASSERT_EQ(S_OK, SHGetNameFromIDList(self, SIGDN_DESKTOPABSOLUTEPARSING, &parsing));
    // Only SHGDN_FORPARSING without SHGDN_INFOLDER puts the folder's own parsing name in front. It
    // is read from the shell here because it depends on where the folder is rooted.
    std::wstring full = std::wstring(parsing) + L"\\Phone";
    CoTaskMemFree(parsing);
    CoTaskMemFree(self);
    struct Case {
        SHGDNF flags;
        std::wstring expected;
    } cases[] = {
        {SHGDN_NORMAL, L"Phone"},
        {SHGDN_INFOLDER, L"Phone"},
        {SHGDN_FORPARSING | SHGDN_INFOLDER, L"Phone"},
        {SHGDN_FORPARSING, full},
    };
    for (const auto& c : cases) {
        STRRET s = {};
        ASSERT_EQ(S_OK, folder->GetDisplayNameOf(AsId(id), c.flags, &s)) << c.flags;
        EXPECT_EQ(c.expected, StrRetText(s)) << c.flags;
    }
}

using Comparison = ComApartment;

TEST_F(Comparison, OrdersByNameMacAndRemainders)
{
    auto id = [](const wchar_t* name, const BYTE* mac) { return MakeIdBytes(name, mac); };
    // The MAC column row pairs name Z with the lower MAC, so -1 can only come from the MAC. Column
    // 7 answers 1 even for identical items. When the first ids are equal, a list that ends sorts
    // before one that goes on; when both go on, the next ids decide, as Alpha before Bravo does.
    struct Case {
        const char* what;
        LPARAM param;
        std::vector<BYTE> first, second;
        USHORT expected;
    } cases[] = {
        {"canonical is case-sensitive", SHCIDS_CANONICALONLY, Chain({id(L"phone", kMacA)}), Chain({id(L"Phone", kMacA)}), 0xFFFF},
        {"canonical, same item", SHCIDS_CANONICALONLY, Chain({id(L"Phone", kMacA)}), Chain({id(L"Phone", kMacA)}), 0},
        {"one name, two MACs", SHCIDS_CANONICALONLY, Chain({id(L"Phone", kMacB)}), Chain({id(L"Phone", kMacA)}), 0xFFFF},
        {"one name, two MACs, other way", SHCIDS_ALLFIELDS, Chain({id(L"Phone", kMacA)}), Chain({id(L"Phone", kMacB)}), 1},
        {"MAC column", 1, Chain({id(L"Z", kMacB)}), Chain({id(L"A", kMacA)}), 0xFFFF},
        {"name column, table order", 0, Chain({id(L"Phone", kMacA)}), Chain({id(L"Tablet", kMacA)}), 0xFFFF},
        {"name column, as text", 0, Chain({id(L"Bravo", kMacA)}), Chain({id(L"Alpha", kMacA)}), 1},
        {"other column", 7, Chain({id(L"A", kMacA)}), Chain({id(L"A", kMacA)}), 1},
        {"only the second goes on", 0, Chain({id(L"A", kMacA)}), Chain({id(L"A", kMacA), id(L"X", kMacA)}), 0xFFFF},
        {"only the first goes on", 0, Chain({id(L"A", kMacA), id(L"X", kMacA)}), Chain({id(L"A", kMacA)}), 1},
        {"remainders decide", 0, Chain({id(L"A", kMacA), id(L"Alpha", kMacA)}), Chain({id(L"A", kMacA), id(L"Bravo", kMacA)}), 0xFFFF},
    };
    for (const auto& c : cases) {
        HRESULT hr = folder->CompareIDs(c.param, reinterpret_cast<PCUIDLIST_RELATIVE>(c.first.data()),
                                        reinterpret_cast<PCUIDLIST_RELATIVE>(c.second.data()));
        // Code drops the severity bit, so a failure has to be caught here: E_INVALIDARG would
        // otherwise read as the plain number 0x57.
        EXPECT_TRUE(SUCCEEDED(hr)) << c.what;
        EXPECT_EQ(c.expected, Code(hr)) << c.what;
    }
}

using Grouping = ComApartment;

TEST_F(Grouping, ByFirstUnitOfNameAndOfMacText)
{
    SeedDevices({{L"0a:1b:2c:3d:4e:5f", L"apple"},
                 {L"00:11:22:aa:bb:cc", L"Apple"},
                 {L"b0:00:00:00:00:01", L"avocado"},
                 {L"02:00:00:00:00:02", L""},
                 {L"f2:00:00:00:00:03", L"\u65E5\u672C"}});
    std::vector<UniquePidl> ids = Enumerate();
    ASSERT_EQ(5u, ids.size());
    std::vector<PCUITEMID_CHILD> raw;
    // The raw pointers are borrowed from ids, which has to stay alive and unchanged while raw is
    // in use.
    for (const auto& id : ids) raw.push_back(id.get());

    ComPtr<ICategoryProvider> provider;
    ASSERT_EQ(S_OK, folder->CreateViewObject(nullptr, IID_PPV_ARGS(&provider)));
    struct Case {
        const GUID* category;
        const PROPERTYKEY* key;
    } cases[] = {{&CAT_GUID_NAME, &PKEY_ItemNameDisplay_}, {&CAT_GUID_MAC, &PKEY_QUINTREL_MAC_ADDRESS}};
    for (const auto& c : cases) {
        GUID mapped;
        ASSERT_EQ(S_OK, provider->GetCategoryForSCID(c.key, &mapped));
        EXPECT_EQ(*c.category, mapped);
        ComPtr<ICategorizer> categorizer;
        ASSERT_EQ(S_OK, provider->CreateCategory(c.category, IID_PPV_ARGS(&categorizer)));
        std::vector<DWORD> groups(raw.size());
        ASSERT_EQ(S_OK, categorizer->GetCategory(UINT(raw.size()), raw.data(), groups.data()));
        for (size_t i = 0; i < raw.size(); ++i) {
            std::wstring text = Cell(raw[i], c.key == &PKEY_ItemNameDisplay_ ? 0 : 1);
            // A group's id is the first UTF-16 unit of the text: "apple" and "avocado" share 97,
            // "Apple" gets 65 and an empty name gets 0.
            EXPECT_EQ(text.empty() ? 0u : DWORD(text[0]), groups[i]) << i;
            CATEGORY_INFO info;
            // Preset to the opposite value, so CATINFO_NORMAL below proves that the call wrote the
            // field.
            info.cif = CATINFO_COLLAPSED;
            EXPECT_EQ(S_OK, categorizer->GetCategoryInfo(groups[i], &info));
            // The group's title is that one unit again, turned back into text; group 0 has an
            // empty title.
            EXPECT_EQ(text.substr(0, 1), info.wszName);
            EXPECT_EQ(CATINFO_NORMAL, info.cif);
        }
        std::set<DWORD> distinct(groups.begin(), groups.end());
        // a, A, 0 and the CJK unit by name; 0, B and F by MAC
        EXPECT_EQ(c.category == &CAT_GUID_NAME ? 4u : 3u, distinct.size());
        EXPECT_EQ(E_INVALIDARG, categorizer->GetCategory(0, raw.data(), groups.data()));
    }
}

TEST_F(Grouping, CategoryOrderIsSignedWhateverTheDistance)
{
    ComPtr<ICategoryProvider> provider;
    ComPtr<ICategorizer> categorizer;
    ASSERT_EQ(S_OK, folder->CreateViewObject(nullptr, IID_PPV_ARGS(&provider)));
    ASSERT_EQ(S_OK, provider->CreateCategory(&CAT_GUID_NAME, IID_PPV_ARGS(&categorizer)));
    // The answer has to be a sign and not a difference cut to 16 bits: 0x41 - 0xFF21 leaves 0x0120
    // in the low word, which reads as positive although the first id is smaller. Likewise 0 -
    // 0xFFFF would leave 1.
    struct Case {
        DWORD a, b;
        USHORT expected;
    } cases[] = {{L'A', L'B', 0xFFFF}, {L'B', L'A', 1}, {L'A', L'A', 0}, {L'A', L'a', 0xFFFF},
                 {L'A', 0xFF21, 0xFFFF}, {0xFF21, L'A', 1}, {0, 0xFFFF, 0xFFFF}};
    for (const auto& c : cases) {
        HRESULT hr = categorizer->CompareCategory(CATSORT_DEFAULT, c.a, c.b);
        EXPECT_TRUE(SUCCEEDED(hr));
        EXPECT_EQ(c.expected, Code(hr)) << c.a << " " << c.b;
    }
}

TEST_F(Grouping, ProviderAnswersAndRefusals)
{
    ComPtr<ICategoryProvider> provider;
    ASSERT_EQ(S_OK, folder->CreateViewObject(nullptr, IID_PPV_ARGS(&provider)));
    const PROPERTYKEY otherPid = {PKEY_ItemNameDisplay_.fmtid, 11};
    EXPECT_EQ(S_OK, provider->CanCategorizeOnSCID(&PKEY_ItemNameDisplay_));
    EXPECT_EQ(S_OK, provider->CanCategorizeOnSCID(&PKEY_QUINTREL_MAC_ADDRESS));
    EXPECT_EQ(S_FALSE, provider->CanCategorizeOnSCID(&otherPid));
    GUID mapped;
    // The two questions refuse differently: CanCategorizeOnSCID says no with S_FALSE, a success
    // code, while GetCategoryForSCID fails.
    EXPECT_EQ(E_INVALIDARG, provider->GetCategoryForSCID(&otherPid, &mapped));

    GUID category;
    // Filled with junk so that GUID_NULL afterwards proves both outputs are cleared, although
    // S_FALSE says there is no default category.
    memset(&category, 0xCC, sizeof(category));
    PROPERTYKEY key;
    memset(&key, 0xCC, sizeof(key));
    EXPECT_EQ(S_FALSE, provider->GetDefaultCategory(&category, &key));
    EXPECT_EQ(GUID_NULL, category);
    EXPECT_EQ(GUID_NULL, key.fmtid);

    ComPtr<IUnknown> object;
    EXPECT_EQ(E_NOINTERFACE, provider->CreateCategory(&CAT_GUID_NAME, __uuidof(IEnumGUID), &object));
    // The line before asks for a known category with a wrong interface, this one for an unknown
    // category with the right interface; neither may leave an object behind.
    EXPECT_EQ(E_INVALIDARG, provider->CreateCategory(&GUID_NULL, __uuidof(ICategorizer), &object));
    EXPECT_FALSE(object);

    wchar_t name[64];
    EXPECT_EQ(S_OK, provider->GetCategoryName(&CAT_GUID_MAC, name, ARRAYSIZE(name)));
    EXPECT_NE(L'\0', name[0]);
    // Only the MAC category has a name of its own here; asking for the name category's fails.
    EXPECT_EQ(E_FAIL, provider->GetCategoryName(&CAT_GUID_NAME, name, ARRAYSIZE(name)));

    ComPtr<IEnumGUID> none;
    ASSERT_EQ(S_OK, provider->EnumCategories(&none));
    GUID ids[2];
    ULONG fetched = 7;
    EXPECT_EQ(S_FALSE, none->Next(1, ids, &fetched));
    EXPECT_EQ(0u, fetched);
    // This enumerator refuses batches even with a count pointer, whereas the item enumerator
    // serves them.
    EXPECT_EQ(E_INVALIDARG, none->Next(2, ids, &fetched));
}

TEST_F(Grouping, ViewCallbackSetsOnlyTheSearchFolderFlag)
{
    ComPtr<IFolderViewSettings> settings;
    ASSERT_EQ(S_OK, CreateFolderViewCB(IID_PPV_ARGS(&settings)));
    FOLDERFLAGS mask = FOLDERFLAGS(0), flags = FOLDERFLAGS(0);
    EXPECT_EQ(S_OK, settings->GetFolderFlags(&mask, &flags));
    // The mask says which flags the callback decides and flags gives their values; the same single
    // bit in both turns it on and leaves the view's other flags alone.
    EXPECT_EQ(FOLDERFLAGS(0x40000000), mask);
    EXPECT_EQ(FOLDERFLAGS(0x40000000), flags);
    // Both outputs are optional: null pointers are skipped and the call still succeeds.
    EXPECT_EQ(S_OK, settings->GetFolderFlags(nullptr, nullptr));
    UINT size = 0;
    EXPECT_EQ(E_NOTIMPL, settings->GetIconSize(&size));
    ComPtr<IShellFolderViewCB> callback;
    ASSERT_EQ(S_OK, settings.As(&callback));
    EXPECT_EQ(E_NOTIMPL, callback->MessageSFVCB(1, 0, 0));
}

} // namespace

namespace {

using ShellObjects = ComApartment;

// Shell functions that some shells lack are looked up, and their fallbacks answer in their place.
TEST_F(ShellObjects, ItemAndViewObjectsComeFromTheShellOrTheFallbacks)
{
    std::vector<BYTE> bytes = IdBytes(MakeIdBytes(L"Phone", kMacA));
    PCUITEMID_CHILD id = AsId(bytes);

    ComPtr<IExtractIconW> icon;
    ASSERT_EQ(S_OK, folder->GetUIObjectOf(nullptr, 1, &id, __uuidof(IExtractIconW), nullptr, &icon));
    wchar_t file[MAX_PATH] = {};
    int index = -1;
    UINT flags = 0;
    ASSERT_EQ(S_OK, icon->GetIconLocation(0, file, MAX_PATH, &index, &flags));
    // Only the file name is compared, without regard to case, so a bare name and a full path both
    // pass.
    EXPECT_EQ(0, _wcsicmp(L"shell32.dll", PathFindFileNameW(file)));
    EXPECT_EQ(15, index);

    ComPtr<IQueryAssociations> assoc;
    EXPECT_EQ(S_OK, folder->GetUIObjectOf(nullptr, 1, &id, __uuidof(IQueryAssociations), nullptr, &assoc));
    ComPtr<IDataObject> data;
    ASSERT_EQ(S_OK, folder->GetUIObjectOf(nullptr, 1, &id, __uuidof(IDataObject), nullptr, &data));
    // Registering a format name that exists returns its existing number, so this is the same id
    // list format the shell itself uses.
    FORMATETC format = {CLIPFORMAT(RegisterClipboardFormatA("Shell IDList Array")), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(S_OK, data->QueryGetData(&format));
    ComPtr<IContextMenu> menu;
    EXPECT_EQ(S_OK, folder->GetUIObjectOf(nullptr, 1, &id, __uuidof(IContextMenu), nullptr, &menu));
    ComPtr<IUnknown> other;
    // An interface the folder does not offer for items gives E_NOINTERFACE and a null pointer.
    EXPECT_EQ(E_NOINTERFACE, folder->GetUIObjectOf(nullptr, 1, &id, __uuidof(IShellView), nullptr, &other));
    EXPECT_FALSE(other);

    ComPtr<IContextMenu> background;
    // This is the menu of the folder's background; the one above, from GetUIObjectOf, belongs to
    // the selected item.
    EXPECT_EQ(S_OK, folder->CreateViewObject(nullptr, IID_PPV_ARGS(&background)));
    ComPtr<IShellView> view;
    EXPECT_EQ(S_OK, folder->CreateViewObject(nullptr, IID_PPV_ARGS(&view)));
    EXPECT_EQ(E_NOINTERFACE, folder->CreateViewObject(nullptr, __uuidof(IPersist), &other));
}

} // namespace
