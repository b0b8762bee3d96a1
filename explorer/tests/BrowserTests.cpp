// Corvane used as Explorer uses it: registered, bound from the Control Panel's junction and shown
// in an ExplorerBrowser, whose list view cells are read back.
#include "FakeTray.h"
#include "FolderBrowser.h"
#include "FolderFixture.h"
#include "Regsvr32.h"
#include "ScreenPicture.h"

#include "Handle.h"
#include "zrdpeersim.h"

#include <commctrl.h>

#include <memory>
#include <set>
#include <thread>

using Microsoft::WRL::ComPtr;

namespace {

const bool kOwnRadio = (zrdsim::UseOwnRadio(L"explorer-browser"), true);
const CLSID kFolderClsid = {0xEB426932, 0xE80C, 0x48EF, {0xBC, 0x3D, 0xEC, 0xF1, 0xC8, 0xEA, 0xC9, 0x35}};
const CLSID kContextMenuClsid = {0xBE968F77, 0x2A48, 0x444A, {0x91, 0xE2, 0x4A, 0xFF, 0x1F, 0x9D, 0xBD, 0xAD}};

using Rows = std::set<FolderRow>;

class ExplorerBrowser : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_EQ(0u, Regsvr32(L""));
        host = std::make_unique<BrowserHost>();
        ASSERT_TRUE(host->Ready());
    }
    void TearDown() override
    {
        host.reset();
        OleUninitialize();
        Regsvr32(L"/u");
        RegistryTest::TearDown();
    }

    // Browses to the folder and waits, pumping messages, until the view shows `count` rows.
    Rows Show(PCIDLIST_ABSOLUTE folder, int count)
    {
        std::vector<FolderRow> rows = host->Show(folder, count);
        return Rows(rows.begin(), rows.end());
    }

    std::unique_ptr<BrowserHost> host;
};

TEST_F(ExplorerBrowser, TheJunctionShowsTheRememberedDevices)
{
    SeedDevices({{L"0a:1b:2c:3d:4e:5f", L"Alpha-Phone"},
                 {L"00:11:22:aa:bb:cc", L"beta tv"},
                 {L"02:00:00:00:00:01", L""},
                 {L"02:00:00:00:00:02", std::wstring(400, L'h')},
                 {L"02:00:00:00:00:03", L"\u65E5\u672C"},
                 {L"no-mac-here", L"Ghost"}});
    UniquePidl junction = FindJunction();
    ASSERT_TRUE(junction) << "the Control Panel does not list the junction";

    // Binding the junction creates our folder, as Explorer would.
    ComPtr<IShellFolder> bound;
    ASSERT_EQ(S_OK, SHBindToObject(nullptr, junction.get(), nullptr, IID_PPV_ARGS(&bound)));
    ComPtr<IPersist> persist;
    ASSERT_EQ(S_OK, bound.As(&persist));
    CLSID clsid;
    ASSERT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_EQ(kFolderClsid, clsid);

    Rows expected = {{L"Alpha-Phone", L"0A:1B:2C:3D:4E:5F"},
                     {L"beta tv", L"00:11:22:AA:BB:CC"},
                     {L"", L"02:00:00:00:00:01"},
                     {std::wstring(254, L'h'), L"02:00:00:00:00:02"},
                     {L"\u65E5\u672C", L"02:00:00:00:00:03"}};
    EXPECT_EQ(expected, Show(junction.get(), 5));

    // Every enumeration reads the registry afresh: a removed device is gone from the next view.
    host->Close();
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Quintrel\\802.11\\WFD\\Devices\\00:11:22:aa:bb:cc"));
    expected.erase({L"beta tv", L"00:11:22:AA:BB:CC"});
    EXPECT_EQ(expected, Show(junction.get(), 4));
}

// The item's menu handler and the command bar of the registered library, on the shell's own items
// of the bound folder: connect reaches the tray, remove takes the device off the next view.
TEST_F(ExplorerBrowser, ItemMenuAndCommandsOfTheRegisteredLibrary)
{
    const BYTE mac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    SeedDevices({{L"0a:1b:2c:3d:4e:5f", L"Alpha-Phone"}, {L"00:11:22:aa:bb:cc", L"beta tv"}});
    UniquePidl junction = FindJunction();
    ASSERT_TRUE(junction);
    ComPtr<IShellFolder2> folder = BindFolder(junction.get());
    ASSERT_TRUE(folder);
    UniquePidl alpha = FindItem(folder.Get(), L"0A:1B:2C:3D:4E:5F");
    ASSERT_TRUE(alpha);
    ComPtr<IDataObject> data = ItemData(folder.Get(), alpha.get());
    ASSERT_TRUE(data);

    FakeTray tray;
    tray.SetStatus(false, L"");
    ComPtr<IExplorerCommand> connect = FolderCommand(folder.Get(), 1);
    ASSERT_TRUE(connect);
    ComPtr<IShellItemArray> array = ItemArray(data.Get());
    ASSERT_TRUE(array);
    EXPCMDSTATE state = ECS_HIDDEN;
    EXPECT_EQ(S_OK, connect->GetState(array.Get(), TRUE, &state));
    EXPECT_EQ(ECS_ENABLED, state);
    EXPECT_EQ(S_OK, connect->Invoke(array.Get(), nullptr));
    ASSERT_TRUE(tray.WaitForRequests(3));
    EXPECT_EQ((std::vector<FakeTray::Bytes>{ExpectedRecord(mac, eGET_DEVICE_STATUS), ExpectedRecord(mac, eGET_DEVICE_STATUS),
                                            ExpectedRecord(mac, eCONNECT_DEVICE)}),
              tray.Received());

    ComPtr<IShellExtInit> init;
    ASSERT_EQ(S_OK, CoCreateInstance(kContextMenuClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&init)));
    ASSERT_EQ(S_OK, init->Initialize(junction.get(), data.Get(), nullptr));
    ComPtr<IContextMenu> menu;
    ASSERT_EQ(S_OK, init.As(&menu));
    UniqueMenu popup(CreatePopupMenu());
    EXPECT_EQ(8, menu->QueryContextMenu(popup.Get(), 0, 1000, 2000, CMF_NORMAL));
    EXPECT_EQ(5, GetMenuItemCount(popup.Get()));
    EXPECT_EQ(1001u, GetMenuDefaultItem(popup.Get(), FALSE, 0));
    // The properties sheet comes from the library's own templates; seen, then cancelled.
    std::wstring macLine;
    std::thread driver([&] {
        for (int i = 0; i < 3000 && macLine.empty(); ++i) {  // a guard against a hang
            HWND sheet = FindWindowW(L"#32770", L"Wi-Fi Direct Properties");
            HWND page = sheet ? HWND(SendMessageW(sheet, PSM_INDEXTOHWND, 0, 0)) : nullptr;
            wchar_t text[64] = {};
            if (page && GetWindowTextW(GetDlgItem(page, 207), text, 64) > 0) {
                macLine = text;
                PostMessageW(GetDlgItem(sheet, IDCANCEL), BM_CLICK, 0, 0);
                PostMessageW(sheet, WM_NULL, 0, 0);
            }
            Sleep(10);
        }
    });
    CMINVOKECOMMANDINFO props = {sizeof(props)};
    props.lpVerb = "properties";
    EXPECT_EQ(S_OK, menu->InvokeCommand(&props));
    driver.join();
    EXPECT_EQ(L"0A : 1B : 2C : 3D : 4E : 5F", macLine);

    CMINVOKECOMMANDINFO info = {sizeof(info)};
    info.lpVerb = "remove_device";
    EXPECT_EQ(S_OK, menu->InvokeCommand(&info));
    EXPECT_EQ((Rows{{L"beta tv", L"00:11:22:AA:BB:CC"}}), Show(junction.get(), 1));
}

// A picture of the folder with its rows for a person to look at; run by tools/screens.
TEST_F(ExplorerBrowser, DISABLED_Screens)
{
    SeedDevices({{L"0a:1b:2c:3d:4e:5f", L"Alpha-Phone"},
                 {L"00:11:22:aa:bb:cc", L"Living room television with a long name"},
                 {L"02:00:00:00:00:03", L"Tablet"}});
    UniquePidl junction = FindJunction();
    ASSERT_TRUE(junction);
    EXPECT_EQ(3u, Show(junction.get(), 3).size());
    EXPECT_TRUE(SaveScreenPicture(host->Window(), L"device-folder"));
}

} // namespace
