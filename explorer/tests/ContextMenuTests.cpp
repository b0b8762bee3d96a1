// The context-menu handler of device items, initialised with a data object over real item ids.
#include "ShellUuids.h"
#include "FakeTray.h"
#include "FolderFixture.h"

#include "ContextMenu.h"
#include "DeviceItemId.h"
#include "Handle.h"
#include "ShellFallbacks.h"
#include "ViewObjects.h"
#include "WifiPeerDevCfg.h"

#include <functional>
#include <memory>

using Microsoft::WRL::ComPtr;

namespace {

// Goes into the item ids and expected records, while kMacText names the registry key; both must
// stay the same address.
const BYTE kMac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
const wchar_t kMacText[] = L"0a:1b:2c:3d:4e:5f";

struct MenuItem {
    UINT id;  // 0 for a separator
    bool grayed;
    bool isDefault;
    bool operator==(const MenuItem& o) const { return id == o.id && grayed == o.grayed && isDefault == o.isDefault; }
};

// Flattens a menu into comparable entries, in menu order, so that a whole menu can be checked with
// one comparison.
std::vector<MenuItem> Items(HMENU menu)
{
    std::vector<MenuItem> items;
    // FALSE asks for the default item's id and not its position. Without a default the result is
    // UINT(-1), which matches no item here.
    UINT def = GetMenuDefaultItem(menu, FALSE, 0);
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        UINT state = GetMenuState(menu, i, MF_BYPOSITION);
        // Tested before the id is read, since a separator has no command id of interest and is
        // reported as 0.
        if (state & MF_SEPARATOR) {
            items.push_back({0, false, false});
            continue;
        }
        UINT id = GetMenuItemID(menu, i);
        items.push_back({id, (state & MF_GRAYED) != 0, id == def});
    }
    return items;
}

// menu and init are two interfaces of one handler object: what Initialize receives through init
// decides what menu offers and does. SetUp does not call Initialize, so each test chooses its own
// selection, or none.
class ContextMenuTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_EQ(S_OK, CreateFolderContextMenuObject(IID_PPV_ARGS(&menu)));
        ASSERT_EQ(S_OK, menu.As(&init));
    }
    void TearDown() override
    {
        // Both references have to go before OleUninitialize, since either one alone keeps the
        // handler alive.
        init.Reset();
        menu.Reset();
        OleUninitialize();
        RegistryTest::TearDown();
    }
    // A data object over the given device ids, as the shell hands one for a selection.
    ComPtr<IDataObject> Selection(const std::vector<std::wstring>& names)
    {
        PIDLIST_ABSOLUTE desktop = nullptr;
        EXPECT_EQ(S_OK, SHGetFolderLocation(nullptr, CSIDL_DESKTOP, nullptr, 0, &desktop));
        UniquePidl folder(desktop);
        // ids owns the item ids and raw only points to them. Growing ids moves the owners but not
        // the memory they own, so the pointers already in raw stay valid until the data object has
        // been made.
        std::vector<UniquePidl> ids;
        std::vector<PCUITEMID_CHILD> raw;
        for (const auto& n : names) {
            ids.push_back(DeviceItemId::Make(n, kMac));
            raw.push_back(ids.back().get());
        }
        ComPtr<IDataObject> data;
        EXPECT_EQ(S_OK, CreateItemDataObject(folder.get(), UINT(raw.size()), raw.data(), &data));
        return data;
    }
    // Menu ids start at 1000, so an item's id is 1000 plus its verb offset: connect, offset 1,
    // appears as 1001.
    HRESULT Query(HMENU m) { return menu->QueryContextMenu(m, 0, 1000, 2000, CMF_NORMAL); }

    ComPtr<IContextMenu> menu;
    ComPtr<IShellExtInit> init;
};

// verb is either a name or an offset packed by MAKEINTRESOURCEA; both travel in lpVerb.
HRESULT InvokeAnsi(IContextMenu* menu, const char* verb)
{
    CMINVOKECOMMANDINFO info = {sizeof(info)};
    info.lpVerb = verb;
    return menu->InvokeCommand(&info);
}

// The wide verb counts only with both the size of the longer record and CMIC_MASK_UNICODE. ansi is
// passed separately so that a test can make the two verbs differ and see which one was used.
HRESULT InvokeWide(IContextMenu* menu, const wchar_t* verb, const char* ansi)
{
    CMINVOKECOMMANDINFOEX info = {sizeof(info)};
    info.fMask = CMIC_MASK_UNICODE;
    info.lpVerb = ansi;
    info.lpVerbW = verb;
    return menu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info));
}

} // namespace

TEST_F(ContextMenuTest, MenuShapesByTrayStatusAndPolicy)
{
    struct Case {
        const char* what;
        bool off;
        Tray tray;
        HRESULT answer;
        std::vector<MenuItem> items;
    };
    // The answer is the highest offset plus one: 1007 - 1000 + 1 = 8. It stays 8 when the tray is
    // absent, although no item is inserted, and is 0 only under the policy switch. The default
    // item follows the status: 1001 when not connected, 1002 when connected, and then 1004 is
    // grayed.
    const Case cases[] = {
        {"not connected", false, kNotConnected, 8,
         {{1001, false, true}, {0, false, false}, {1004, false, false}, {0, false, false}, {1007, false, false}}},
        {"connected", false, kConnected, 8,
         {{1002, false, true}, {0, false, false}, {1004, true, false}, {0, false, false}, {1007, false, false}}},
        {"tray absent", false, kAbsent, 8, {}},
        {"switched off", true, kNotConnected, 0, {}},
    };
    // Two devices selected: the first one counts.
    ASSERT_EQ(S_OK, init->Initialize(nullptr, Selection({L"Alpha-Phone", L"beta tv"}).Get(), nullptr));
    // Initialize ran once, before the loop, so the differing menus show that policy and tray
    // status are read at each QueryContextMenu.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveSettingsKeys();
        if (c.off) SetDword(L"SOFTWARE\\Policies\\Quintrel\\WFDP2P", L"P2PAppEnabled", 0);
        auto tray = StartTray(c.tray);
        UniqueMenu popup(CreatePopupMenu());
        EXPECT_EQ(c.answer, Query(popup.Get()));
        EXPECT_EQ(c.items, Items(popup.Get()));
        // tray is null in the kAbsent row, and the switched-off row has no request to wait for.
        if (tray && !c.off) {
            // Must come before the index below: with nothing received yet, element 0 would not
            // exist.
            ASSERT_TRUE(tray->WaitForRequests(1));
            EXPECT_EQ(ExpectedRecord(kMac, eGET_DEVICE_STATUS), tray->Received()[0]);
        }
    }
}

TEST_F(ContextMenuTest, WithoutADataObjectNothingIsOffered)
{
    FakeTray tray;
    tray.SetStatus(false, L"");
    UniqueMenu popup(CreatePopupMenu());
    // Asked before Initialize was ever called; the same answer is expected further down after an
    // Initialize with a null data object, which itself succeeds.
    EXPECT_EQ(0, Query(popup.Get()));
    EXPECT_EQ(0, GetMenuItemCount(popup.Get()));
    // Offset 1 is a valid verb once there is a selection, so the refusal comes from the missing
    // data object.
    EXPECT_EQ(E_INVALIDARG, InvokeAnsi(menu.Get(), MAKEINTRESOURCEA(1)));
    EXPECT_EQ(S_OK, init->Initialize(nullptr, nullptr, nullptr));
    EXPECT_EQ(0, Query(popup.Get()));
    EXPECT_TRUE(tray.Received().empty());
}

// An item whose MAC cannot be read (not one of our ids): no items, no tray request.
TEST_F(ContextMenuTest, ForeignItemGetsNoItems)
{
    FakeTray tray;
    tray.SetStatus(false, L"");
    std::vector<BYTE> foreign = IdBytes({8, 0, 0x99, 0x99, 1, 2, 3, 4});
    PIDLIST_ABSOLUTE desktop = nullptr;
    ASSERT_EQ(S_OK, SHGetFolderLocation(nullptr, CSIDL_DESKTOP, nullptr, 0, &desktop));
    UniquePidl folder(desktop);
    PCUITEMID_CHILD ids[] = {AsId(foreign)};
    ComPtr<IDataObject> data;
    ASSERT_EQ(S_OK, CreateItemDataObject(folder.get(), 1, ids, &data));
    ASSERT_EQ(S_OK, init->Initialize(nullptr, data.Get(), nullptr));
    UniqueMenu popup(CreatePopupMenu());
    // 8 and not 0, because there is a data object; only its MAC is unreadable, so the menu stays
    // empty.
    EXPECT_EQ(8, Query(popup.Get()));
    EXPECT_EQ(0, GetMenuItemCount(popup.Get()));
    // The verb is known and therefore answered with S_OK, but without a MAC there is no device to
    // send it for.
    EXPECT_EQ(S_OK, InvokeAnsi(menu.Get(), "connect"));
    EXPECT_TRUE(tray.Received().empty());
}

TEST_F(ContextMenuTest, VerbsByOffsetAndByNameInAnyCase)
{
    struct Case {
        const char* what;
        std::function<HRESULT(IContextMenu*)> invoke;
        HRESULT answer;
        PIPE_COMMAND sent;  // after the status request; eGET_DEVICE_STATUS: nothing
    };
    // Names must match as a whole, ignoring case: "CoNNect" passes, while "connect " with its
    // trailing space does not. In the wide row the ANSI verb is "bogus", so success proves that
    // the wide one was read.
    const Case cases[] = {
        {"offset 1", [](IContextMenu* m) { return InvokeAnsi(m, MAKEINTRESOURCEA(1)); }, S_OK, eCONNECT_DEVICE},
        {"offset 2", [](IContextMenu* m) { return InvokeAnsi(m, MAKEINTRESOURCEA(2)); }, S_OK, eDISCONNECT_DEVICE},
        {"offset 3", [](IContextMenu* m) { return InvokeAnsi(m, MAKEINTRESOURCEA(3)); }, E_INVALIDARG, eGET_DEVICE_STATUS},
        {"offset 8", [](IContextMenu* m) { return InvokeAnsi(m, MAKEINTRESOURCEA(8)); }, E_INVALIDARG, eGET_DEVICE_STATUS},
        {"ANSI CoNNect", [](IContextMenu* m) { return InvokeAnsi(m, "CoNNect"); }, S_OK, eCONNECT_DEVICE},
        {"wide DISCONNECT", [](IContextMenu* m) { return InvokeWide(m, L"DISCONNECT", "bogus"); }, S_OK, eDISCONNECT_DEVICE},
        {"unknown verb", [](IContextMenu* m) { return InvokeAnsi(m, "open"); }, E_INVALIDARG, eGET_DEVICE_STATUS},
        {"empty verb", [](IContextMenu* m) { return InvokeAnsi(m, ""); }, E_INVALIDARG, eGET_DEVICE_STATUS},
        {"verb with a tail", [](IContextMenu* m) { return InvokeAnsi(m, "connect "); }, E_INVALIDARG, eGET_DEVICE_STATUS},
        // A short record has no wide verb, whatever its mask says.
        {"short record with the wide flag", [](IContextMenu* m) {
             // sizeof(info) is the short structure's size, and lpVerbW would lie beyond its end.
             // The handler has to look at the size before it follows the mask.
             CMINVOKECOMMANDINFO info = {sizeof(info)};
             info.fMask = CMIC_MASK_UNICODE;
             info.lpVerb = "connect";
             return m->InvokeCommand(&info);
         }, S_OK, eCONNECT_DEVICE},
    };
    ASSERT_EQ(S_OK, init->Initialize(nullptr, Selection({L"Alpha-Phone"}).Get(), nullptr));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTray tray;
        // The tray reports "not connected" in every row, yet disconnect is still sent:
        // ConnectDisconectDevice stops only for an unreachable tray, not for a status that makes
        // the command pointless.
        tray.SetStatus(false, L"");
        EXPECT_EQ(c.answer, c.invoke(menu.Get()));
        std::vector<FakeTray::Bytes> expected;
        if (c.sent != eGET_DEVICE_STATUS)
            expected = {ExpectedRecord(kMac, eGET_DEVICE_STATUS), ExpectedRecord(kMac, c.sent)};
        ASSERT_TRUE(tray.WaitForRequests(expected.size()));
        EXPECT_EQ(expected, tray.Received());
    }
    EXPECT_EQ(E_INVALIDARG, menu->InvokeCommand(nullptr));

    // remove_device in mixed case removes the device, through either verb copy.
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        // Seeded anew in each round, because the round before has removed the key.
        SeedDevices({{kMacText, L"Alpha-Phone"}});
        // The wide call passes a null ANSI verb, so the name can only come from lpVerbW.
        EXPECT_EQ(S_OK, wide ? InvokeWide(menu.Get(), L"ReMoVe_DeViCe", nullptr) : InvokeAnsi(menu.Get(), "REMOVE_device"));
        EXPECT_FALSE(KeyExists(std::wstring(kWfdDevicesKey) + L"\\" + kMacText));
    }
}

TEST_F(ContextMenuTest, SiteIsKeptAndAnswered)
{
    ComPtr<IObjectWithSite> withSite;
    ASSERT_EQ(S_OK, menu.As(&withSite));
    ComPtr<IUnknown> got;
    EXPECT_EQ(E_FAIL, withSite->GetSite(IID_PPV_ARGS(&got)));
    // The handler itself serves as the site here, so a reference kept by SetSite would hold the
    // handler alive; SetSite(nullptr) below ends that before TearDown.
    ComPtr<IUnknown> site = init;  // any object will do
    EXPECT_EQ(S_OK, withSite->SetSite(site.Get()));
    EXPECT_EQ(S_OK, withSite->GetSite(IID_PPV_ARGS(&got)));
    EXPECT_EQ(S_OK, withSite->SetSite(nullptr));
    // Clearing the site restores the answer given before any was set, so a null site counts as
    // none.
    EXPECT_EQ(E_FAIL, withSite->GetSite(IID_PPV_ARGS(&got)));
}
