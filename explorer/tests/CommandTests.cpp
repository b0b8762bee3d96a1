// The command bar and the context menu of device items, against a fake tray and the real registry.
#include "ShellUuids.h"
#include "FakeTray.h"
#include "FolderFixture.h"
#include "ShimItems.h"

#include "ContextMenu.h"
#include "FolderCallbacks.h"
#include "FolderCommands.h"
#include "ShellItemMac.h"
#include "ResourceHandle.h"
#include "TobrinthWrapper.h"
#include "ViewObjects.h"
#include "WifiPeerDevCfg.h"

#include "zrdpeersim.h"

#include <memory>

using Microsoft::WRL::ComPtr;

namespace {

// The comma expression calls UseOwnRadio during static initialisation, ahead of the tests, and
// yields true only to give the constant a value.
const bool kOwnRadio = (zrdsim::UseOwnRadio(L"explorer-commands"), true);

// The same address as kMacText below, in bytes. Expected records are built from the bytes, items
// and registry keys from the text, so the two must change together.
const BYTE kMac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
const wchar_t kMacText[] = L"0a:1b:2c:3d:4e:5f";
const wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Quintrel\\WFDP2P";

// The values index the vector from Commands(), so they must follow the order in which the provider
// lists its commands.
enum Cmd { kAdd, kConnect, kDisconnect, kRemove, kProperties };  // table order

// The resource library's text for id, loaded the way every program loads it.
std::wstring TobrinthText(UINT id)
{
    // The local outlives the LoadStr call, because the returned string is built before it is
    // destroyed.
    TobrinthWrapper library;
    return LoadStr(id);
}

class CommandTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp; the COM pointers local to a test body are released
        // by then.
        OleUninitialize();
        RegistryTest::TearDown();
    }
    void SwitchOff() { SetDword(kPolicyKey, L"P2PAppEnabled", 0); }

    std::vector<ComPtr<IExplorerCommand>> Commands()
    {
        ComPtr<IExplorerCommandProvider> provider;
        EXPECT_EQ(S_OK, CreateFolderCommandProvider(nullptr, IID_PPV_ARGS(&provider)));
        ComPtr<IEnumExplorerCommand> list;
        EXPECT_EQ(S_OK, provider->GetCommands(nullptr, IID_PPV_ARGS(&list)));
        // Room for more than the five commands the tests expect, so Next runs out early, answers
        // S_FALSE and reports the true count in fetched.
        IExplorerCommand* raw[8] = {};
        ULONG fetched = 0;
        EXPECT_EQ(S_FALSE, list->Next(8, raw, &fetched));
        std::vector<ComPtr<IExplorerCommand>> commands;
        // Next hands over one reference for each pointer. Attach adopts it without an AddRef,
        // where a plain assignment would add a second one that is never released.
        for (ULONG i = 0; i < fetched; ++i) commands.emplace_back().Attach(raw[i]);
        return commands;
    }
};

EXPCMDSTATE StateOf(IExplorerCommand* command, IShellItemArray* items)
{
    EXPCMDSTATE state = ECS_CHECKED;  // neither answer: shows that the out-value was written
    EXPECT_EQ(S_OK, command->GetState(items, TRUE, &state));
    return state;
}

} // namespace

TEST(ShellItemMac, TextAndPropertyOfTheItem)
{
    const BYTE upper[6] = {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45};
    struct Case {
        const char* what;
        ShimProperty property;
        bool ok;
        const BYTE* mac;
    };
    // Each failing row breaks one condition. The pattern has 17 characters, so 16 and 18 test both
    // sides of the length; "read fails" carries a good text, so only its HRESULT can cause the
    // refusal.
    const Case cases[] = {
        {"text", {S_OK, VT_BSTR, L"0a:1b:2c:3d:4e:5f"}, true, kMac},
        {"upper case, wide string", {S_OK, VT_LPWSTR, L"AB:CD:EF:01:23:45"}, true, upper},
        {"16 characters", {S_OK, VT_BSTR, L"0a:1b:2c:3d:4e:5"}, false, nullptr},
        {"18 characters", {S_OK, VT_BSTR, L"0a:1b:2c:3d:4e:5f0"}, false, nullptr},
        {"dashes", {S_OK, VT_BSTR, L"0a-1b-2c-3d-4e-5f"}, false, nullptr},
        {"not hexadecimal", {S_OK, VT_BSTR, L"0g:1b:2c:3d:4e:5f"}, false, nullptr},
        {"a number", {S_OK, VT_I4, L""}, false, nullptr},
        {"read fails", {E_FAIL, VT_BSTR, L"0a:1b:2c:3d:4e:5f"}, false, nullptr},
        {"no property store and no id of ours", {E_NOTIMPL, VT_BSTR, L""}, false, nullptr},
    };
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto array = MakeShimArray({MakeShimItem(L"Alpha-Phone", c.property)});
        // The filler 9 occurs in neither expected address, so a call that returns true without
        // writing mac fails the comparison.
        BYTE mac[6] = {9, 9, 9, 9, 9, 9};
        std::wstring name;
        EXPECT_EQ(c.ok, getNameMacFromIShellItemArray(array.Get(), mac, name));
        if (c.ok) {
            EXPECT_EQ(0, memcmp(c.mac, mac, 6));
            EXPECT_EQ(L"Alpha-Phone", name);
        }
    }
    BYTE mac[6];
    EXPECT_FALSE(getMacFromIShellItemArray(nullptr, mac));
    EXPECT_FALSE(getMacFromIShellItemArray(MakeShimArray({}).Get(), mac));
    // Nothing of the shim is alive here: each array ended with its round of the loop, and the
    // empty one with its own statement.
    OleUninitialize();
}

// The state of every command for every policy, selection and tray answer.
TEST_F(CommandTest, StateMatrix)
{
    const EXPCMDSTATE H = ECS_HIDDEN, E = ECS_ENABLED;
    enum Selection { kNone, kEmpty, kOne, kTwo, kUnreadable };
    struct Case {
        bool off;
        Selection selection;
        Tray tray;
        EXPCMDSTATE states[5];  // add, connect, disconnect, remove, properties
    };
    // Connect and disconnect are never both shown, and neither is shown without a reachable tray
    // and exactly one readable item. Remove is enabled only for a device that is not connected.
    // Properties needs one item but neither the tray nor a MAC, as the kAbsent and kUnreadable
    // rows show. The policy switch hides all five, add included.
    const Case cases[] = {
        {false, kOne, kNotConnected, {E, E, H, E, E}},
        {false, kOne, kConnected, {E, H, E, H, E}},
        {false, kOne, kAbsent, {E, H, H, H, E}},
        {false, kUnreadable, kNotConnected, {E, H, H, H, E}},
        {false, kTwo, kNotConnected, {E, H, H, H, H}},
        {false, kNone, kNotConnected, {E, H, H, H, H}},
        {false, kEmpty, kConnected, {E, H, H, H, H}},
        {true, kOne, kNotConnected, {H, H, H, H, H}},
        {true, kOne, kConnected, {H, H, H, H, H}},
        {true, kNone, kAbsent, {H, H, H, H, H}},
    };
    auto commands = Commands();
    ASSERT_EQ(5u, commands.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "off " << c.off << " selection " << c.selection << " tray " << c.tray);
        // Clears what an earlier row set, so that only rows with off have the policy value.
        RemoveSettingsKeys();
        if (c.off) SwitchOff();
        // Held until the end of the round, so that all five GetState calls below meet the same
        // tray.
        auto tray = StartTray(c.tray);
        // Stays null for kNone, which is a different input from kEmpty, an array holding no items.
        ComPtr<IShellItemArray> items;
        if (c.selection == kEmpty) items = MacItems(0, kMacText);
        if (c.selection == kOne) items = MacItems(1, kMacText);
        if (c.selection == kTwo) items = MacItems(2, kMacText);
        if (c.selection == kUnreadable) items = MakeShimArray({MakeShimItem(L"x", {S_OK, VT_I4, L""})});
        for (int i = 0; i < 5; ++i) EXPECT_EQ(c.states[i], StateOf(commands[i].Get(), items.Get())) << "command " << i;
    }
}

TEST_F(CommandTest, TableTextsIconsAndEnumeration)
{
    struct Row {
        unsigned long n;
        UINT title, tip;
        const wchar_t* icon;
    };
    // Rows stand in list order, while n is the first field of the command's GUID: add comes first
    // in the list but has 5, and properties comes last with 4. The other GUID fields are the same
    // for all commands.
    const Row rows[] = {{5, 117, 436, L"shell32.dll,-150"},
                        {1, 119, 437, L"shell32.dll,-150"},
                        {2, 129, 438, L"shell32.dll,-275"},
                        {3, 434, 439, L"shell32.dll,-132"},
                        {4, 442, 440, L"shell32.dll,-72"}};
    auto commands = Commands();
    ASSERT_EQ(5u, commands.size());
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        GUID guid = {};
        EXPECT_EQ(S_OK, commands[i]->GetCanonicalName(&guid));
        EXPECT_EQ((GUID{rows[i].n, 0x0D7D, 0x47FF, {0xBE, 0xE5, 0x2C, 0x99, 0xDA, 0x47, 0xA7, 0xD9}}), guid);
        LPWSTR text = nullptr;
        ASSERT_EQ(S_OK, commands[i]->GetTitle(nullptr, &text));
        EXPECT_EQ(TobrinthText(rows[i].title), text);
        EXPECT_FALSE(std::wstring(text).empty());
        // The caller owns each returned string, so it is freed before text is reused for the next
        // one.
        CoTaskMemFree(text);
        ASSERT_EQ(S_OK, commands[i]->GetToolTip(nullptr, &text));
        EXPECT_EQ(TobrinthText(rows[i].tip), text);
        CoTaskMemFree(text);
        ASSERT_EQ(S_OK, commands[i]->GetIcon(nullptr, &text));
        EXPECT_STREQ(rows[i].icon, text);
        CoTaskMemFree(text);
        // 99 is not the expected answer, so the check below also proves that GetFlags wrote its
        // out-value; fetched starts at 7 further down for the same reason.
        EXPCMDFLAGS flags = 99;
        EXPECT_EQ(S_OK, commands[i]->GetFlags(&flags));
        EXPECT_EQ(ECF_DEFAULT, flags);
        ComPtr<IEnumExplorerCommand> subs;
        // A command without subcommands still gives an enumerator, just an empty one, and not an
        // error.
        ASSERT_EQ(S_OK, commands[i]->EnumSubCommands(&subs));
        IExplorerCommand* sub = nullptr;
        ULONG fetched = 7;
        EXPECT_EQ(S_FALSE, subs->Next(1, &sub, &fetched));
        EXPECT_EQ(0u, fetched);
    }

    ComPtr<IExplorerCommandProvider> provider;
    ASSERT_EQ(S_OK, CreateFolderCommandProvider(nullptr, IID_PPV_ARGS(&provider)));
    ComPtr<IExplorerCommand> one;
    EXPECT_EQ(E_NOTIMPL, provider->GetCommand(GUID_NULL, IID_PPV_ARGS(&one)));
    EXPECT_EQ(nullptr, one.Get());
    ComPtr<IEnumExplorerCommand> list;
    ASSERT_EQ(S_OK, provider->GetCommands(nullptr, IID_PPV_ARGS(&list)));
    ComPtr<IEnumExplorerCommand> clone;
    EXPECT_EQ(E_NOTIMPL, list->Clone(&clone));
    // Past the end: Skip says so, and Next gives nothing.
    EXPECT_EQ(S_FALSE, list->Skip(10));
    IExplorerCommand* command = nullptr;
    ULONG fetched = 9;
    EXPECT_EQ(S_FALSE, list->Next(1, &command, &fetched));
    EXPECT_EQ(0u, fetched);
    // Brings the list back from its end. Skip(4) then passes indexes 0 to 3, so that Next returns
    // index 4.
    EXPECT_EQ(S_OK, list->Reset());
    EXPECT_EQ(S_OK, list->Skip(4));
    // fetched may be null because a single entry is asked for.
    EXPECT_EQ(S_OK, list->Next(1, &command, nullptr));
    GUID guid = {};
    command->GetCanonicalName(&guid);
    EXPECT_EQ(4u, guid.Data1);  // properties, the last entry
    command->Release();
}

// What each command sends the tray, and the removal that goes to the registry instead.
TEST_F(CommandTest, InvokeSendsTheRightRecords)
{
    const BYTE zero[6] = {};
    struct Case {
        const char* what;
        Cmd command;
        size_t items;
        bool connected;
        std::vector<FakeTray::Bytes> expected;
    };
    // The expected records are in order of arrival. Connect and disconnect match
    // ConnectDisconectDevice, which asks for the status before it sends its command. Add carries a
    // zero address even with a device selected; the selection only puts a status request in front
    // of it.
    const Case cases[] = {
        {"connect", kConnect, 1, false, {ExpectedRecord(kMac, eGET_DEVICE_STATUS), ExpectedRecord(kMac, eCONNECT_DEVICE)}},
        {"disconnect", kDisconnect, 1, true, {ExpectedRecord(kMac, eGET_DEVICE_STATUS), ExpectedRecord(kMac, eDISCONNECT_DEVICE)}},
        {"add, nothing selected: no status request", kAdd, 0, false, {ExpectedRecord(zero, eADD_DEVICE)}},
        {"add, a device selected", kAdd, 1, true, {ExpectedRecord(kMac, eGET_DEVICE_STATUS), ExpectedRecord(zero, eADD_DEVICE)}},
    };
    auto commands = Commands();
    ASSERT_EQ(5u, commands.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTray tray;
        tray.SetStatus(c.connected, L"");
        ComPtr<IShellItemArray> items = c.items ? MacItems(c.items, kMacText) : nullptr;
        EXPECT_EQ(S_OK, commands[c.command]->Invoke(items.Get(), nullptr));
        // A command is sent without waiting for an answer, so Invoke can return before the tray
        // has recorded it. Comparing without this wait would depend on timing.
        ASSERT_TRUE(tray.WaitForRequests(c.expected.size()));
        EXPECT_EQ(c.expected, tray.Received());
    }

    // Remove: the device's key goes, nothing reaches the tray, and no other device is touched.
    SeedDevices({{kMacText, L"Alpha-Phone"}, {L"00:11:22:aa:bb:cc", L"beta tv"}});
    // Runs although nothing should reach it: without a listening tray, a request sent by mistake
    // would go unnoticed.
    FakeTray tray;
    EXPECT_EQ(S_OK, commands[kRemove]->Invoke(MacItems(1, kMacText).Get(), nullptr));
    EXPECT_FALSE(KeyExists(std::wstring(kWfdDevicesKey) + L"\\" + kMacText));
    EXPECT_TRUE(KeyExists(std::wstring(kWfdDevicesKey) + L"\\00:11:22:aa:bb:cc"));
    EXPECT_TRUE(tray.Received().empty());
    // An item without a readable MAC: nothing happens, and the answer is still S_OK.
    auto unreadable = MakeShimArray({MakeShimItem(L"beta tv", {S_OK, VT_I4, L""})});
    // Add is left out because it works without a device and would send its record.
    for (int i : {kConnect, kDisconnect, kRemove}) EXPECT_EQ(S_OK, commands[i]->Invoke(unreadable.Get(), nullptr));
    // The unreadable item bears this device's name, so the surviving key also shows that removal
    // does not fall back on the name.
    EXPECT_TRUE(KeyExists(std::wstring(kWfdDevicesKey) + L"\\00:11:22:aa:bb:cc"));
    EXPECT_TRUE(tray.Received().empty());
}
