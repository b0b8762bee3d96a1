// The device properties sheet, run modally here and driven from a second thread by its messages.
#include "DebugCapture.h"
#include "FakeTray.h"
#include "FolderFixture.h"
#include "PageFit.h"
#include "ShimItems.h"

#include "FolderCallbacks.h"
#include "LumbraWrapper.h"
#include "PropertiesIds.h"
#include "ResourceHandle.h"
#include "TobrinthWrapper.h"
#include "WifiPeerDevCfg.h"

#include "zrdpeersim.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using Microsoft::WRL::ComPtr;

namespace {

// Opens the modal sheet through s_OnProperties on the test thread while a second thread finds it
// by its title, reads its controls and presses its buttons. A test usually seeds the registry,
// sets up a fake tray, passes a drive lambda to RunSheet and then checks the values that lambda
// left in the test's locals. Those locals carry no lock: RunSheet joins the driver before it
// returns, and that orders the accesses. The comma expression below makes UseOwnRadio run during
// static initialization, before a test starts.
const bool kOwnRadio = (zrdsim::UseOwnRadio(L"explorer-properties"), true);

// The same address in two forms: the name of the device's registry key, and the text on the
// general page, in capitals with spaced colons.
const wchar_t kMacText[] = L"0a:1b:2c:3d:4e:5f";
const wchar_t kMacShown[] = L"0A : 1B : 2C : 3D : 4E : 5F";
const wchar_t kPin[] = L"12345670";

std::wstring Text(UINT id)
{
    // A named local, so that the wrapper lives until LoadStr has returned.
    TobrinthWrapper library;
    return LoadStr(id);
}

std::wstring WindowText(HWND hwnd)
{
    // Zero-filled, so a null window or a failed read gives an empty string; longer text is cut to
    // 511 characters.
    wchar_t text[512] = {};
    GetWindowTextW(hwnd, text, 512);
    return text;
}

// Polls a condition; the limit guards against a hang and is never a time check.
bool Eventually(const std::function<bool()>& condition)
{
    // The condition is tested before the first sleep, so a state already reached costs no delay.
    // 3000 rounds of 10 ms give up after roughly 30 seconds.
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        Sleep(10);
    }
    return false;
}

// Null for a page whose window does not exist yet. A page is created when it is first selected, so
// the tests send PSM_SETCURSEL before they use controls of page 1.
HWND Page(HWND sheet, int index) { return HWND(SendMessageW(sheet, PSM_INDEXTOHWND, index, 0)); }

HWND Control(HWND sheet, int page, int id) { return GetDlgItem(Page(sheet, page), id); }

bool Checked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void Click(HWND button)
{
    // Posted, not sent: a sent click on OK would hold the driver until the handler returned, and
    // the handler may be showing a message box that the driver itself has to dismiss.
    PostMessageW(button, BM_CLICK, 0, 0);
    // WM_NULL does nothing when handled; it gives the sheet's message loop one more message to
    // fetch after the click.
    PostMessageW(GetParent(button), WM_NULL, 0, 0);
}

void ClickAndWait(HWND box)
{
    // Read before the click is posted, since the box may change at any moment afterwards. If it
    // never changes, the wait just runs out and the caller's checks have to show it.
    bool before = Checked(box);
    Click(box);
    Eventually([&] { return Checked(box) != before; });
}

// OK and Cancel belong to the sheet's frame, not to a page. Both helpers return before the sheet
// has reacted.
void PressOk(HWND sheet) { Click(GetDlgItem(sheet, IDOK)); }
void PressCancel(HWND sheet) { Click(GetDlgItem(sheet, IDCANCEL)); }

// Prepares the registry, OLE and the dialog resources for the thread that shows the sheet, and
// holds the two window titles the driver searches for.
class PropertiesTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        SetInstanceHandle(GetModuleHandleW(nullptr));  // the templates are in this program
        // Sheet and message box share the dialog class #32770, so only their titles tell them
        // apart.
        caption = Text(134);
        boxTitle = Text(122);
        // The driver recognizes the sheet by this title; without it the test must not start.
        ASSERT_FALSE(caption.empty());
    }
    void TearDown() override
    {
        OleUninitialize();
        RegistryTest::TearDown();
    }

    // A remembered device with its security mode and, when given, a stored PIN.
    void Seed(DWORD securityMode, const wchar_t* pin)
    {
        SeedDevices({{kMacText, L"Alpha-Phone"}});
        // Mode 0 yields a sheet with the general page alone; the PIN tests use mode 1 to get the
        // second page.
        SetDword(std::wstring(kWfdDevicesKey) + L"\\" + kMacText, L"SecurityMode", securityMode);
        bool invalid = false;
        if (pin) {
            // A failure here returns from Seed only; the calling test is marked failed but runs
            // on.
            ASSERT_TRUE(CLumbraWrapper::GetInstance()->WritePIN(false, invalid, kMacText, pin, false));
        }
    }
    std::wstring StoredPin()
    {
        std::wstring pin;
        DWORD mode = 0;
        CLumbraWrapper::GetInstance()->ReadPIN(false, kMacText, pin, mode);
        return pin;
    }
    // Looks at the key alone, not its values, so a key left with nothing but a PIN in it would
    // count as kept.
    bool DeviceKept() { return KeyExists(std::wstring(kWfdDevicesKey) + L"\\" + kMacText); }

    // Opens the sheet for the device on this thread; drive runs on another one and should
    // close it. Whatever drive leaves open is cancelled, so the test never hangs.
    void RunSheet(const std::function<void(HWND)>& drive, const wchar_t* name = L"Alpha-Phone")
    {
        std::atomic<bool> closed{false};
        std::thread driver([&] {
            HWND sheet = nullptr;
            // Testing closed as well ends the wait at once when the call returned without showing
            // a sheet.
            opened = Eventually([&] { return closed || (sheet = FindWindowW(L"#32770", caption.c_str())) != nullptr; });
            if (sheet && !closed) {
                // The frame can be found before its first page exists, and drive reads page 0
                // straight away.
                Eventually([&] { return Page(sheet, 0) != nullptr; });
                drive(sheet);
            }
            // Repeated until the modal call returns: an open message box has to go before the
            // sheet can react to Cancel.
            while (!closed) {
                if (HWND box = FindWindowW(L"#32770", boxTitle.c_str())) PostMessageW(box, WM_COMMAND, IDOK, 0);
                if (sheet) PressCancel(sheet);
                Sleep(50);
            }
        });
        // Runs the sheet's message loop, which answers the driver's messages. It must stay an
        // EXPECT: an ASSERT would return with the thread still joinable, and destroying such a
        // thread ends the program.
        EXPECT_EQ(S_OK, s_OnProperties(MacItems(1, kMacText, name).Get(), nullptr));
        closed = true;
        driver.join();
    }
    // The failure box, when one comes up: its text, after it was dismissed.
    std::wstring DismissBox()
    {
        HWND box = nullptr;
        // Differs from the empty string, which would mean a box without text.
        if (!Eventually([&] { return (box = FindWindowW(L"#32770", boxTitle.c_str())) != nullptr; })) return L"<none>";
        std::wstring text;
        // Collects the text of every child, button captions included, so callers search the result
        // instead of comparing it. The string travels through the LPARAM because a callback lambda
        // cannot capture.
        EnumChildWindows(box, [](HWND child, LPARAM all) {
            reinterpret_cast<std::wstring*>(all)->append(WindowText(child));
            return TRUE;
        }, LPARAM(&text));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        // Waits until the box is gone, so that a later search by title does not find it again.
        Eventually([&] { return !IsWindow(box); });
        return text;
    }

    std::wstring caption, boxTitle;
    // Written by the driver and read after the join, so it needs no atomic.
    bool opened = false;
};

} // namespace

TEST_F(PropertiesTest, GeneralPageShowsNameMacStateAndAddress)
{
    struct Case {
        const char* what;
        Tray tray;
        std::wstring ip;
        std::wstring shown;  // line 208 once settled
        bool boxEnabled;
    };
    const Case cases[] = {
        {"connected with an address", kConnected, L"192.168.49.7", L"192.168.49.7", false},
        // The look-up finds no address here.
        {"connected without an address", kConnected, L"", Text(183), false},
        {"not connected", kNotConnected, L"", Text(183), true},
        {"tray absent", kAbsent, L"", Text(183), true},
    };
    // Seeding once is enough, as each round ends with Cancel and the device is expected to survive
    // it.
    Seed(0, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto tray = StartTray(c.tray, c.ip);
        std::wstring name, mac, address;
        bool boxChecked = false, boxEnabled = false, settled = false;
        int pages = 0;
        RunSheet([&](HWND sheet) {
            name = WindowText(Control(sheet, 0, IDC_NAME_TEXT));
            mac = WindowText(Control(sheet, 0, IDC_MAC_TEXT));
            // The address may appear only after the page has opened, hence the polling. It is read
            // once more below so that a failure can print what was there.
            settled = Eventually([&] { return WindowText(Control(sheet, 0, IDC_IP_TEXT)) == c.shown; });
            address = WindowText(Control(sheet, 0, IDC_IP_TEXT));
            HWND box = Control(sheet, 0, IDC_KEEP_DEVICE);
            boxChecked = Checked(box);
            boxEnabled = IsWindowEnabled(box) != FALSE;
            // The tab control has one item per page, which counts pages without creating them.
            pages = int(SendMessageW(HWND(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0)), TCM_GETITEMCOUNT, 0, 0));
            PressCancel(sheet);
        });
        EXPECT_TRUE(opened);
        EXPECT_EQ(L"Alpha-Phone", name);
        EXPECT_EQ(kMacShown, mac);
        EXPECT_TRUE(settled) << "line 208 shows " << testing::PrintToString(address);
        EXPECT_TRUE(boxChecked);
        EXPECT_EQ(c.boxEnabled, boxEnabled);
        EXPECT_EQ(1, pages);  // SecurityMode 0: no PIN page
        EXPECT_TRUE(DeviceKept());
    }
}

TEST_F(PropertiesTest, UncheckedKeepBoxAndOkRemovesTheDeviceWithoutLeavingAPin)
{
    for (bool changePin : {false, true}) {
        SCOPED_TRACE(changePin);
        // The first round has the general page only. The second has a stored PIN and types a new
        // one, so OK has both a removal and a PIN change to deal with.
        Seed(changePin ? 1 : 0, changePin ? kPin : nullptr);
        FakeTray tray;
        tray.SetStatus(false, L"");
        RunSheet([&](HWND sheet) {
            ClickAndWait(Control(sheet, 0, IDC_KEEP_DEVICE));
            if (changePin) {
                SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
                SetWindowTextW(Control(sheet, 1, IDC_PIN_EDIT), L"87654321");
            }
            PressOk(sheet);
        });
        // No key left at all: a PIN written after the removal would leave a nameless device.
        EXPECT_FALSE(DeviceKept());
    }
}

TEST_F(PropertiesTest, PinPageShowsTheStoredPinMaskedOrPlainAndStoresANewOne)
{
    Seed(1, kPin);
    FakeTray tray;
    tray.SetStatus(false, L"");
    // Every trace on: none of them may carry either PIN.
    SetDword(L"Software\\Quintrel\\802.11\\WFD\\DebugSettings", L"HalcyxTraceFlag", 1);
    SetDword(L"Software\\Quintrel\\802.11\\WFD\\DebugSettings", L"CorvixTraceFlag", 1);
    DebugCapture traces;
    std::wstring shown, header;
    // Each starts at a value its check rejects, so a drive that never ran cannot pass.
    WCHAR masked = 0, plain = 1, maskedAgain = 0;
    RunSheet([&](HWND sheet) {
        SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
        HWND edit = Control(sheet, 1, IDC_PIN_EDIT);
        shown = WindowText(edit);
        header = WindowText(Control(sheet, 1, IDC_PIN_HEADER));
        masked = WCHAR(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0));
        ClickAndWait(Control(sheet, 1, IDC_HIDE_PIN));
        // The box can flip before the page has updated the edit field, so the field's own mask
        // character is polled too; 0 means plain text.
        Eventually([&] { return SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0) == 0; });
        plain = WCHAR(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0));
        ClickAndWait(Control(sheet, 1, IDC_HIDE_PIN));
        Eventually([&] { return SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0) == L'*'; });
        maskedAgain = WCHAR(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0));
        // This call returns after the text is set, so the OK posted next finds the new PIN.
        SetWindowTextW(edit, L"87654321");
        PressOk(sheet);
    });
    EXPECT_EQ(kPin, shown);
    EXPECT_NE(std::wstring::npos, header.find(L"Alpha-Phone"));
    EXPECT_EQ(L'*', masked);
    EXPECT_EQ(0, plain);
    EXPECT_EQ(L'*', maskedAgain);
    EXPECT_EQ(L"87654321", StoredPin());
    EXPECT_TRUE(DeviceKept());
    // The MAC has to be found first; on an empty capture the two absence checks would prove
    // nothing.
    std::wstring all = traces.All();
    EXPECT_NE(std::wstring::npos, all.find(kMacText));  // the page's traces were seen
    EXPECT_EQ(std::wstring::npos, all.find(kPin));
    EXPECT_EQ(std::wstring::npos, all.find(L"87654321"));
}

// The sheet sizes its page area in its own font: both pages' controls lie inside it.
TEST_F(PropertiesTest, EveryControlInsideItsPage)
{
    Seed(1, kPin);
    FakeTray tray;
    tray.SetStatus(false, L"");
    std::vector<std::string> past = {"not run"};
    RunSheet([&](HWND sheet) {
        past = ControlsPastTheirPages(sheet, 2);
        PressCancel(sheet);
    });
    EXPECT_EQ(std::vector<std::string>{}, past);
}

TEST_F(PropertiesTest, APinThatCannotBeStoredKeepsTheSheetOpen)
{
    struct Case {
        const char* what;
        const wchar_t* typed;
    };
    // One fails by length, 7 digits instead of 8; the other has 8 characters but not all are
    // digits.
    const Case cases[] = {{"seven digits", L"1234567"}, {"not digits", L"12ab56cd"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Seed(1, kPin);
        FakeTray tray;
        tray.SetStatus(false, L"");
        std::wstring message;
        bool stillOpen = false;
        RunSheet([&](HWND sheet) {
            SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
            SetWindowTextW(Control(sheet, 1, IDC_PIN_EDIT), c.typed);
            PressOk(sheet);
            message = DismissBox();
            // The window must still exist and also hold the rejected text, so the user could
            // correct it.
            stillOpen = IsWindow(sheet) && WindowText(Control(sheet, 1, IDC_PIN_EDIT)) == c.typed;
            PressCancel(sheet);
        });
        EXPECT_NE(std::wstring::npos, message.find(Text(190))) << testing::PrintToString(message);
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(kPin, StoredPin());
    }
}

TEST_F(PropertiesTest, EmptyOrUnknownPinWritesNothing)
{
    // A shown PIN cleared: OK is refused without a message; a good PIN then goes through.
    Seed(1, kPin);
    FakeTray tray;
    tray.SetStatus(false, L"");
    bool boxSeen = false, openAfterEmpty = false;
    RunSheet([&](HWND sheet) {
        SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
        HWND edit = Control(sheet, 1, IDC_PIN_EDIT);
        SetWindowTextW(edit, L"");
        PressOk(sheet);
        SetWindowTextW(edit, L"11112222");
        openAfterEmpty = IsWindow(sheet) != FALSE;
        PressOk(sheet);
        // The wait ends on either outcome, sheet gone or box shown; the second search tells which
        // it was.
        boxSeen = Eventually([&] { return !IsWindow(sheet) || FindWindowW(L"#32770", boxTitle.c_str()); }) &&
                  FindWindowW(L"#32770", boxTitle.c_str()) != nullptr;
    });
    EXPECT_TRUE(openAfterEmpty);
    EXPECT_FALSE(boxSeen);
    EXPECT_EQ(L"11112222", StoredPin());

    // No stored PIN: whatever is typed, OK closes the sheet and stores nothing.
    RemoveSettingsKeys();
    // Seed writes no PIN when given null, so the settings were cleared first; otherwise 11112222
    // from above could still be stored.
    Seed(1, nullptr);
    // Starts non-empty, so the empty text expected below has to come from the page.
    std::wstring shown = L"x";
    RunSheet([&](HWND sheet) {
        SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
        HWND edit = Control(sheet, 1, IDC_PIN_EDIT);
        shown = WindowText(edit);
        SetWindowTextW(edit, L"11112222");
        PressOk(sheet);
    }, L"");
    EXPECT_EQ(L"", shown);
    EXPECT_EQ(L"", StoredPin());
    EXPECT_TRUE(DeviceKept());
}

TEST_F(PropertiesTest, NoSheetWithoutAReadableMac)
{
    // A sheet that opens anyway is seen and cancelled.
    std::atomic<bool> done{false}, sheetSeen{false};
    // Stands in for RunSheet, which waits for a sheet to appear. Here the calls should return by
    // themselves, and the watcher cancels a sheet only so that a failure cannot block the test.
    std::thread watcher([&] {
        while (!done) {
            if (HWND sheet = FindWindowW(L"#32770", caption.c_str())) {
                sheetSeen = true;
                PressCancel(sheet);
            }
            Sleep(20);
        }
    });
    // A number where text is expected, and a string holding a zero address. Both calls, like the
    // one with a null array, must return S_OK and show nothing.
    const ShimProperty unreadable[] = {{S_OK, VT_I4, L""}, {S_OK, VT_BSTR, L"00:00:00:00:00:00"}};
    for (const auto& p : unreadable)
        EXPECT_EQ(S_OK, s_OnProperties(MakeShimArray({MakeShimItem(L"x", p)}).Get(), nullptr));
    EXPECT_EQ(S_OK, s_OnProperties(nullptr, nullptr));
    // Set after the last call has returned; a modal sheet could exist only during the calls, so
    // the watcher has nothing more to see.
    done = true;
    watcher.join();
    EXPECT_FALSE(sheetSeen);
}
