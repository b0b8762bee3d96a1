// The add-device wizard run for real on a thread of its own against the scripted radio and
// driven by its sheet messages and control ids, as a user would.
#include "TrayTestSupport.h"

#include "AddDeviceWizard.h"
#include "MacText.h"
#include "TobrinthIds.h"
#include "TrayMessages.h"
#include "WizardIds.h"
#include "WizardRun.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <prsht.h>

#include <atomic>
#include <thread>

namespace {

// A test name of a case's description: its letters and digits.
std::string CaseName(const char* what)
{
    std::string name;
    for (const char* p = what; *p; ++p)
        if (isalnum((unsigned char)*p)) name += *p;
    return name;
}

std::wstring TobrinthText(UINT id)
{
    PageTexts texts;
    return texts.Load(id);
}

// The add-device wizard's run, with its device list.
class AddRun : public WizardRun {
public:
    AddRun(WizardPageContext& context, bool sendTo)
        : WizardRun([&context, sendTo] { RunAddDeviceWizard(&context, sendTo); })
    {
    }
    HWND List() { return GetDlgItem(Page(), IDC_DEVICE_LIST); }
    bool SelectItem(const std::wstring& name)
    {
        HWND list = List();
        for (int i = 0; i < (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++i) {
            wchar_t text[128] = {};
            LVITEMW item = {};
            item.pszText = text;
            item.cchTextMax = 128;
            SendMessageW(list, LVM_GETITEMTEXTW, i, (LPARAM)&item);
            if (std::wstring(text).find(name) != 0) continue;
            LVITEMW state = {};
            state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
            return SendMessageW(list, LVM_SETITEMSTATE, i, (LPARAM)&state) != 0;
        }
        return false;
    }
};

} // namespace

class AddDeviceWizardTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        context.OwnerWindow = main.window.Window();
    }
    bool Remembered(const BYTE mac[6]) { return KeyExists(kDevicesPath + L"\\" + MacText(mac)); }
    // Waits until the handler has listed the device, then picks it.
    bool Pick(AddRun& run, const wchar_t* name)
    {
        return WaitFor([&] { return run.SelectItem(name); });
    }
    // Picks the device and presses Next, once: a refill of the list keeps the pick.
    bool PickAndNext(AddRun& run, const wchar_t* name)
    {
        if (!Pick(run, name)) return false;
        run.Press(PSBTN_NEXT);
        HWND page = run.Page();
        return WaitFor([&] { return run.PageIndex() != 0 || DialogText(page, IDC_DEVICE_STATUS) != TobrinthText(IDS_STATUS_SEARCHING); }) &&
               !IsWindowVisible(GetDlgItem(page, IDC_TRY_AGAIN_TEXT));
    }

    WizardPageContext context;
};

// (peers, user action, radio outcome) -> (final page, texts, library calls, registry).
enum Action { PickPhone, PickNothing, CancelWhileConnecting, PhoneVanishes, PhoneNeverAnswers };
struct Scenario {
    const char* what;
    bool phoneAccepts;
    bool radioOn;
    bool withPeers;
    Action action;
    int finalPage;             // 0 the device page, 1 success, 2 failure
    UINT tryAgainText;         // on page 0
    const wchar_t* shownName;  // on the result page
    bool remembered;
};
const Scenario kScenarios[] = {
    {"picked and linked by push button", true, true, true, PickPhone, 1, 0, L"Phone", true},
    {"the peer refuses", false, true, true, PickPhone, 2, 0, L"Phone", false},
    {"nothing found", true, true, false, PickNothing, 0, IDS_NOTHING_FOUND, nullptr, false},
    {"radio unavailable", true, false, false, PickNothing, 0, IDS_DISCOVERY_FAILED, nullptr, false},
    {"cancel while connecting", true, true, true, CancelWhileConnecting, -1, 0, nullptr, false},
    {"peer vanishes while selected", true, true, true, PhoneVanishes, 2, 0, L"Phone", false},
    // The connect time-out, scaled down in tests, presses Next.
    {"peer never answers", true, true, true, PhoneNeverAnswers, 2, 0, L"Phone", false},
};

class AddDeviceScenario : public AddDeviceWizardTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(AddDeviceScenario, EndsOnItsPage)
{
    const Scenario& c = GetParam();
    if (c.withPeers) {
        zrdsim::SimPeer phone = ScriptedPeer(kPhoneMac, L"Phone");
        phone.acceptLinks = c.phoneAccepts;
        // Its name contains the chosen one's: a match by part of the name would pick it.
        ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kTvMac, L"Living Room Phone TV")));
        ASSERT_EQ(0u, zrdsim::AddPeer(phone));
        // The phone answers only when let go: the Cancel always lands while it connects.
        if (c.action == CancelWhileConnecting || c.action == PhoneNeverAnswers) {
            ASSERT_EQ(0u, zrdsim::HoldLinkAnswer(kPhoneMac, true));
        }
    }
    if (!c.radioOn) {
        zrdsim::SetRadio(false);
        ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusUnavailable));
    }
    zrdsim::ClearCalls();
    int closes = main.window.Count(WM_CONN_PROGRESS);
    {
        AddRun run(context, false);
        ASSERT_NE(nullptr, run.Sheet());
        if (c.action == PickNothing) {
            ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(run.Page(), IDC_TRY_AGAIN_TEXT)) != 0; }));
            EXPECT_EQ(TobrinthText(c.tryAgainText), DialogText(run.Page(), IDC_TRY_AGAIN_TEXT));
            EXPECT_FALSE(IsWindowVisible(run.List()));
            EXPECT_FALSE(CallSeen(L"LumbraWFDCreateLinkStart"));
            return;
        }
        if (c.action == PhoneVanishes) {
            ASSERT_TRUE(Pick(run, L"Phone "));
            ASSERT_EQ(0u, zrdsim::RemovePeer(kPhoneMac));
            w->RemovePeer(kPhoneMac); // as a discovery that no longer sees it would
            LumbraPeerPtr gone;
            ASSERT_FALSE(w->FindPeerByMAC(kPhoneMac, gone));
            run.Press(PSBTN_NEXT);
        } else {
            ASSERT_TRUE(PickAndNext(run, L"Phone "));
        }
        if (c.action == CancelWhileConnecting) {
            // Cancel at once: the connect time-out, scaled down in tests, must not come first.
            run.Press(PSBTN_CANCEL);
            ASSERT_TRUE(run.WaitDone());
            EXPECT_TRUE(CallSeen(L"LumbraWFDCreateLinkStart " + MacText(kPhoneMac)));
            EXPECT_TRUE(CallSeen(L"LumbraWFDCreateLinkStop"));
            EXPECT_GT(main.window.Count(WM_CONN_PROGRESS), closes);
            EXPECT_EQ(0u, main.window.LastWParam(WM_CONN_PROGRESS));
            EXPECT_FALSE(Remembered(kPhoneMac));
            return;
        }
        ASSERT_TRUE(run.WaitPage(c.finalPage)) << "on page " << run.PageIndex();
        int nameId = c.finalPage == 1 ? IDC_SUCC_NAME : IDC_FAIL_NAME;
        EXPECT_EQ(c.shownName, DialogText(run.Page(), nameId));
        EXPECT_FALSE(CallSeen(L"LumbraWFDCreateLinkStart " + MacText(kTvMac)));
        if (c.action == PickPhone || c.action == PhoneNeverAnswers) {
            EXPECT_TRUE(CallSeen(L"LumbraWFDCreateLinkStart " + MacText(kPhoneMac)));
        }
        EXPECT_EQ(c.remembered, Remembered(kPhoneMac));
        run.Press(c.finalPage == 1 ? PSBTN_CANCEL : PSBTN_FINISH);
        ASSERT_TRUE(run.WaitDone());
    }
    EXPECT_FALSE(w->IsDiscoveryRunning()) << "the wizard leaves no discovery behind";
}

INSTANTIATE_TEST_SUITE_P(Table, AddDeviceScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return CaseName(info.param.what); });

namespace {

int ItemCount(HWND list) { return (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); }

// The text of the selected item, trimmed of its padding; empty when nothing is selected.
std::wstring SelectedName(HWND list)
{
    int item = (int)SendMessageW(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    if (item < 0) return std::wstring();
    wchar_t text[128] = {};
    LVITEMW get = {};
    get.pszText = text;
    get.cchTextMax = 128;
    SendMessageW(list, LVM_GETITEMTEXTW, item, (LPARAM)&get);
    std::wstring name = text;
    return name.substr(0, name.find_last_not_of(L' ') + 1);
}

bool NextEnabled(HWND sheet) { return IsWindowEnabled(GetDlgItem(sheet, 0x3024)) != FALSE; }

} // namespace

// The device handler refills the list between the user's pick and Next: the pick stays with
// its device, by MAC, while that device is listed, and Next links that device; a device that
// has gone leaves nothing picked and Next links nothing.
struct RefillCase {
    const char* what;
    const BYTE* comes;  // comes into range after the pick
    const BYTE* leaves; // leaves the peer list after the pick
    int listed;         // items once the refill is done
    bool pickStays;
};
const RefillCase kRefillCases[] = {
    {"another device comes into range", kCamMac, nullptr, 3, true},
    {"an earlier device leaves, the indexes shift", nullptr, kPhoneMac, 1, true},
    {"the picked device leaves", nullptr, kTvMac, 1, false},
};

class PickAndRefill : public AddDeviceWizardTest, public ::testing::WithParamInterface<RefillCase> {};

TEST_P(PickAndRefill, NextLinksOnlyThePickedDevice)
{
    const RefillCase& c = GetParam();
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone")));
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kTvMac, L"TV")));
    AddRun run(context, false);
    ASSERT_NE(nullptr, run.Sheet());
    ASSERT_TRUE(WaitFor([&] { return ItemCount(run.List()) == 2; }));
    ASSERT_TRUE(Pick(run, L"TV "));
    ASSERT_TRUE(WaitFor([&] { return NextEnabled(run.Sheet()); }));
    if (c.comes) {
        ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(c.comes, L"Cam")));
    }
    if (c.leaves) {
        ASSERT_EQ(0u, zrdsim::RemovePeer(c.leaves));
        w->RemovePeer(c.leaves); // as a discovery that no longer sees it would
        lm->SignalDeviceListEvent();
    }
    ASSERT_TRUE(WaitFor([&] { return ItemCount(run.List()) == c.listed; }));
    if (c.pickStays) {
        EXPECT_EQ(L"TV", SelectedName(run.List()));
        EXPECT_TRUE(WaitFor([&] { return NextEnabled(run.Sheet()); }));
        run.Press(PSBTN_NEXT);
        EXPECT_TRUE(WaitFor([&] { return CallSeen(L"LumbraWFDCreateLinkStart " + MacText(kTvMac)); }));
        EXPECT_TRUE(run.WaitPage(1));
    } else {
        EXPECT_EQ(L"", SelectedName(run.List()));
        EXPECT_TRUE(WaitFor([&] { return !NextEnabled(run.Sheet()); }));
        run.Press(PSBTN_NEXT); // as a program might, past the disabled button
        EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(run.Page(), IDC_TRY_AGAIN_TEXT)) != 0; }));
        EXPECT_FALSE(CallSeen(L"LumbraWFDCreateLinkStart"));
    }
    EXPECT_FALSE(CallSeen(L"LumbraWFDCreateLinkStart " + MacText(kPhoneMac)));
    EXPECT_FALSE(CallSeen(L"LumbraWFDCreateLinkStart " + MacText(kCamMac)));
    run.Press(PSBTN_CANCEL);
    EXPECT_TRUE(run.WaitDone());
}

INSTANTIATE_TEST_SUITE_P(Table, PickAndRefill, ::testing::ValuesIn(kRefillCases),
                         [](const ::testing::TestParamInfo<RefillCase>& info) { return CaseName(info.param.what); });

// In PIN mode the page shows the local PIN, and that PIN is what the link is made with.
TEST_F(AddDeviceWizardTest, PinModeShowsThePinTheLinkUses)
{
    SetLocalPinMode(L"12345670");
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone", LUMBRA_WPS_PUSHBUTTON | LUMBRA_WPS_DISPLAY)));
    AddRun run(context, false);
    ASSERT_NE(nullptr, run.Sheet());
    ASSERT_TRUE(PickAndNext(run, L"Phone"));
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(run.Page(), IDC_LOCAL_PIN_LINE)) != 0; }));
    EXPECT_NE(std::wstring::npos, DialogText(run.Page(), IDC_LOCAL_PIN_LINE).find(L"12345670"));
    EXPECT_EQ(L"Phone", DialogText(run.Page(), IDC_PIN_DEVICE_NAME));
    EXPECT_FALSE(IsWindowVisible(run.List()));
    CWFDConfigData config;
    ASSERT_TRUE(w->QueryWFDProperty(LUMBRA_WFD_PROP_WPS, config));
    EXPECT_EQ((DWORD)LUMBRA_WPS_DISPLAY, config.WpsConfigMethod);
    EXPECT_EQ(L"12345670", std::wstring(config.Pin));
    EXPECT_TRUE(run.WaitPage(1));
}

// Send-to mode closes the wizard by itself once the success page is up; Next without a
// choice gives the try-again view, whose Next goes back to scanning.
TEST_F(AddDeviceWizardTest, SendToClosesOnSuccessAndTryAgainReturnsToTheList)
{
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone")));
    {
        AddRun run(context, false);
        ASSERT_NE(nullptr, run.Sheet());
        ASSERT_TRUE(WaitFor([&] { return SendMessageW(run.List(), LVM_GETITEMCOUNT, 0, 0) > 0; }));
        run.Press(PSBTN_NEXT);
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(run.Page(), IDC_TRY_AGAIN_TEXT)) != 0; }));
        EXPECT_EQ(TobrinthText(IDS_NOTHING_FOUND), DialogText(run.Page(), IDC_TRY_AGAIN_TEXT));
        run.Press(PSBTN_NEXT);
        EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(run.List()) != 0; }));
    }
    AddRun run(context, true);
    ASSERT_NE(nullptr, run.Sheet());
    ASSERT_TRUE(PickAndNext(run, L"Phone"));
    // The link manager tells the main window that the link is ready for the file sender and
    // waits for the pipe server's answer, which is given here.
    ASSERT_TRUE(WaitFor([&] { return main.window.Count(WM_SENDTO_LINK_READY) > 0; }));
    SetEvent(lm->SendToWakeEvent());
    EXPECT_TRUE(run.WaitDone());
    EXPECT_TRUE(KeyExists(kDevicesPath + L"\\" + MacText(kPhoneMac)));
}

// The list keeps the names padded and in two columns.
TEST(DevDispList, NamesArePaddedAndPlacedInTwoColumns)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_POPUP | LVS_SMALLICON, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
    CWifiDevDispList devices;
    devices.Attach(list);
    devices.InitColumns();
    const wchar_t* names[] = {L"A", L"B", L"C", L"a name of exactly forty-six characters, longer"};
    for (int i = 0; i < 4; ++i) {
        devices.AddDevice(i, names[i]);
        devices.PlaceItem(i, i, CWifiDevDispList::Mac{});
    }
    const POINT expected[] = {{0, 0}, {255, 0}, {0, 48}, {255, 48}};
    for (int i = 0; i < 4; ++i) {
        POINT at = {};
        SendMessageW(list, LVM_GETITEMPOSITION, i, (LPARAM)&at);
        EXPECT_EQ(expected[i].x, at.x) << i;
        EXPECT_EQ(expected[i].y, at.y) << i;
    }
    EXPECT_EQ(45u, devices.GetItemText(0).size());
    EXPECT_EQ(std::wstring(names[3]), devices.GetItemText(3));
    DestroyWindow(list);
}
