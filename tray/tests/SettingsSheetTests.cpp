// The local settings sheet run for real on its own thread and driven through its controls:
// what OK writes to LocalSettings and hands the library, and the boxes that keep it open.
#include "TrayTestSupport.h"

#include "MacText.h"
#include "RegistryPaths.h"
#include "SettingsIds.h"
#include "SettingsSheet.h"
#include "CmnPageSetup.h"
#include "TobrinthIds.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <prsht.h>

#include <atomic>
#include <thread>

namespace {

std::wstring Tobrinth(UINT id)
{
    PageTexts texts;
    return texts.Load(id);
}

class SheetRun {
public:
    SheetRun()
        : m_thread([this] {
              m_threadId = GetCurrentThreadId();
              RunSettingsSheet();
              m_done = true;
          })
    {
        WaitFor([&] { return m_done || Sheet() != nullptr; });
    }
    ~SheetRun()
    {
        if (!m_done) PropertySheet::PressButton(Sheet(), PSBTN_CANCEL);
        m_thread.join();
    }
    // The sheet, or (with box) a message box over it.
    HWND Find(bool box) const
    {
        struct Look { HWND found; bool box; } look = {nullptr, box};
        EnumThreadWindows(m_threadId, [](HWND w, LPARAM p) -> BOOL {
            auto* l = reinterpret_cast<Look*>(p);
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            bool sheet = SendMessageW(w, PSM_GETCURRENTPAGEHWND, 0, 0) != 0;
            if (std::wstring(cls) == L"#32770" && IsWindowVisible(w) && sheet != l->box) {
                l->found = w;
                return FALSE;
            }
            return TRUE;
        }, (LPARAM)&look);
        return look.found;
    }
    HWND Sheet() const { return m_threadId ? Find(false) : nullptr; }
    HWND Page(int index) const { return (HWND)SendMessageW(Sheet(), PSM_INDEXTOHWND, index, 0); }
    void ShowPage(int index) { SendMessageW(Sheet(), PSM_SETCURSEL, index, 0); }
    // The text of the next box, which is then closed; empty when none came.
    std::wstring TakeBox()
    {
        HWND box = nullptr;
        if (!WaitFor([&] { return (box = Find(true)) != nullptr; }, 5000)) return std::wstring();
        wchar_t text[512] = {};
        GetDlgItemTextW(box, 0xFFFF, text, 512);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        WaitFor([&] { return !IsWindow(box); });
        return text;
    }
    void PressOk() { PropertySheet::PressButton(Sheet(), PSBTN_OK); }
    bool WaitDone() { return WaitFor([&] { return m_done.load(); }); }
    bool Done() const { return m_done; }

private:
    std::atomic<bool> m_done{false};
    std::atomic<DWORD> m_threadId{0};
    std::thread m_thread;
};

// A click as the page hears it: the button's new state, then its notification.
void Click(HWND page, int id)
{
    HWND button = GetDlgItem(page, id);
    LONG style = GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK;
    if (style == BS_AUTORADIOBUTTON) {
        for (int radio : {IDC_MODE_PUSH_BUTTON, IDC_MODE_PIN})
            SendDlgItemMessageW(page, radio, BM_SETCHECK, radio == id ? BST_CHECKED : BST_UNCHECKED, 0);
    } else if (style == BS_AUTOCHECKBOX) {
        bool checked = SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
        SendMessageW(button, BM_SETCHECK, checked ? BST_UNCHECKED : BST_CHECKED, 0);
    }
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
}

} // namespace

class SettingsSheetTest : public LinkTest {};

// (mode, PIN) -> OK closes and writes, or a box keeps the sheet open.
TEST_F(SettingsSheetTest, ModePageWritesOrKeepsTheSheetOpen)
{
    struct Case {
        const char* what;
        int radio;
        const wchar_t* pin;
        UINT typingBox;     // box while the PIN is put in, 0 for none
        UINT box;           // box on OK; 0: OK closes the sheet
        DWORD securityMode; // after OK
    };
    const Case cases[] = {
        {"valid PIN", IDC_MODE_PIN, L"12345670", 0, 0, 1},
        {"push button", IDC_MODE_PUSH_BUTTON, L"", 0, 0, 0},
        {"seven digits", IDC_MODE_PIN, L"1234567", 0, IDS_PIN_ERROR, 0xDEAD},
        {"wrong checksum", IDC_MODE_PIN, L"12345678", 0, IDS_PIN_INVALID, 0xDEAD},
        {"empty PIN", IDC_MODE_PIN, L"", 0, IDS_PIN_ERROR, 0xDEAD},
        {"letters", IDC_MODE_PIN, L"abcdefgh", IDS_PIN_ERROR, IDS_PIN_INVALID, 0xDEAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveSettingsKeys();
        SheetRun run;
        ASSERT_NE(nullptr, run.Sheet());
        run.ShowPage(1);
        HWND page = run.Page(1);
        ASSERT_NE(nullptr, page);
        Click(page, c.radio);
        std::thread typist([&] { SetDlgItemTextW(page, IDC_MODE_PIN_EDIT, c.pin); });
        if (c.typingBox) { EXPECT_EQ(Tobrinth(c.typingBox), run.TakeBox()); }
        typist.join();
        run.PressOk();
        if (c.box) {
            EXPECT_EQ(Tobrinth(c.box), run.TakeBox());
            EXPECT_FALSE(run.Done()) << "the sheet stays open";
            EXPECT_FALSE(ValueExists(kLocalSettingsPath, L"PIN"));
        } else {
            ASSERT_TRUE(run.WaitDone());
            EXPECT_EQ(c.securityMode, ReadDword(kLocalSettingsPath, L"SecurityMode"));
            EXPECT_EQ(c.securityMode == 1, ValueExists(kLocalSettingsPath, L"PIN"));
        }
    }
}

// A sheet opens with Apply off; each setting the user changes turns it on, and Apply writes
// the change while the sheet stays open.
TEST_F(SettingsSheetTest, ApplyComesOnWithAChangeAndAppliesWithoutClosing)
{
    struct Case {
        const char* what;
        int page;
        int control; // clicked; the PIN edit is typed into
        const wchar_t* value;
        DWORD expected; // the value after Apply, 0xDEAD: none written
    } cases[] = {
        {"group-owner wish", 0, IDC_HW_GROUP_OWNER, L"NetworkOwnerIntent", 1},
        {"listen box", 0, IDC_HW_LISTEN, nullptr, 0xDEAD},
        {"PIN typed", 1, IDC_MODE_PIN_EDIT, nullptr, 0xDEAD},
        {"push button chosen", 1, IDC_MODE_PUSH_BUTTON, L"SecurityMode", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveSettingsKeys();
        SheetRun run;
        ASSERT_NE(nullptr, run.Sheet());
        run.ShowPage(c.page);
        HWND page = run.Page(c.page);
        ASSERT_NE(nullptr, page);
        HWND apply = GetDlgItem(run.Sheet(), 0x3021);
        EXPECT_FALSE(IsWindowEnabled(apply)) << "nothing changed yet";
        if (c.control == IDC_MODE_PIN_EDIT) SetDlgItemTextW(page, IDC_MODE_PIN_EDIT, L"1234");
        else Click(page, c.control);
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(apply) != FALSE; }));
        if (!c.value) continue;
        PropertySheet::PressButton(run.Sheet(), PSBTN_APPLYNOW);
        ASSERT_TRUE(WaitFor([&] { return ReadDword(kLocalSettingsPath, c.value) == c.expected; }));
        EXPECT_FALSE(run.Done()) << "Apply keeps the sheet open";
    }
}

// A generated PIN is valid and is the one stored; four zeros typed give box 190 at once.
TEST_F(SettingsSheetTest, GeneratedPinIsStoredAndZerosAreRefusedWhileTyping)
{
    wchar_t pin[16] = {};
    {
        SheetRun run;
        run.ShowPage(1);
        HWND page = run.Page(1);
        Click(page, IDC_MODE_PIN);
        Click(page, IDC_MODE_GENERATE);
        GetDlgItemTextW(page, IDC_MODE_PIN_EDIT, pin, 16);
        EXPECT_EQ(8u, wcslen(pin));
        run.PressOk();
        ASSERT_TRUE(run.WaitDone());
        std::wstring stored;
        DWORD mode = 0;
        ASSERT_TRUE(w->ReadPIN(true, nullptr, stored, mode));
        EXPECT_EQ(pin, stored);
        EXPECT_EQ(1u, mode);
    }
    SheetRun run;
    run.ShowPage(1);
    HWND edit = GetDlgItem(run.Page(1), IDC_MODE_PIN_EDIT);
    wchar_t shown[16] = {};
    GetWindowTextW(edit, shown, 16);
    EXPECT_STREQ(pin, shown) << "the stored PIN is shown when PIN mode is on";
    SetWindowTextW(edit, L"");
    for (int i = 0; i < 3; ++i) SendMessageW(edit, WM_CHAR, L'0', 0);
    std::thread typist([&] { SendMessageW(edit, WM_CHAR, L'0', 0); });
    EXPECT_EQ(Tobrinth(IDS_PIN_ERROR), run.TakeBox());
    typist.join();
}

// The group-owner box writes NetworkOwnerIntent and hands intent 15 or 8 to the library.
TEST_F(SettingsSheetTest, GroupOwnerWishGoesToTheRegistryAndTheLibrary)
{
    for (DWORD want : {1u, 0u}) {
        SCOPED_TRACE(want);
        SheetRun run;
        HWND page = run.Page(0);
        ASSERT_NE(nullptr, page);
        Click(page, IDC_HW_GROUP_OWNER);
        run.PressOk();
        ASSERT_TRUE(run.WaitDone());
        EXPECT_EQ(want, ReadDword(kLocalSettingsPath, L"NetworkOwnerIntent"));
        CWFDConfigData config;
        ASSERT_TRUE(w->QueryWFDProperty(0, config));
        EXPECT_EQ(want ? 15u : 8u, config.GroupOwnerIntent);
    }
}

// Clearing the persistent groups removes them from the registry and from the library.
TEST_F(SettingsSheetTest, ClearedGroupsAreWithdrawnFromTheLibrary)
{
    SetDword(std::wstring(kWfdGroupsKey) + L"\\0\\" + MacText(kPhoneMac), L"Dummy", 1);
    SheetRun run;
    run.ShowPage(1);
    HWND page = run.Page(1);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_MODE_CLEAR)));
    zrdsim::ClearCalls();
    Click(page, IDC_MODE_CLEAR);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_MODE_CLEAR)));
    EXPECT_TRUE(KeyExists(kWfdGroupsKey));
    EXPECT_FALSE(KeyExists(std::wstring(kWfdGroupsKey) + L"\\0"));
    EXPECT_TRUE(CallSeen(L"LumbraWFDSetProperty"));
}
