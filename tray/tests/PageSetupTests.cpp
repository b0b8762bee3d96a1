// The page habits: busy cursor, help link font and colours, the help box.
#include "CmnPageSetup.h"

#include "TobrinthIds.h"
#include "ResourceHandle.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Checks the helpers behind the wizard pages on real dialogs and handles. Apart from the icon
// test, which needs no dialog, a test makes a Page from a template in the test program, lets a
// helper act on it and asks Windows for the outcome: a control's image or font, the colour in the
// DC, or whether a handle is still alive. The help box blocks the thread that shows it, so
// BoxWatcher reads and closes it from a second thread.
constexpr int kCursorCtl = 1001, kLinkCtl = 1002, kTextCtl = 1003;

INT_PTR CALLBACK PlainProc(HWND, UINT msg, WPARAM, LPARAM)
{
    // Only WM_INITDIALOG is claimed; the rest gets the dialog's default handling, so this
    // procedure adds no colours or fonts of its own.
    return msg == WM_INITDIALOG;
}

struct Page {
    Page()
    {
        // The link class must be registered before the dialog is made: a template with a control
        // of an unknown class normally makes no dialog, and hwnd would be null.
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        hwnd = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(200), nullptr, PlainProc, 0);
    }
    ~Page() { DestroyWindow(hwnd); }
    HWND Item(int id) const { return GetDlgItem(hwnd, id); }
    HWND hwnd;
};

} // namespace

TEST(PageSetup, BusyCursorIsSetIntoTheControlAndOwnedByTheCaller)
{
    Page page;
    ASSERT_NE(nullptr, page.hwnd);
    HCURSOR cursor = CCmnPageSetup(kHalcyxBusyCursorId).ShowAnimatedCursor(GetModuleHandleW(nullptr), page.hwnd, kCursorCtl);
    ASSERT_NE(nullptr, cursor);
    EXPECT_EQ((LRESULT)cursor, SendMessageW(page.Item(kCursorCtl), STM_GETIMAGE, IMAGE_CURSOR, 0));
    // Success shows that the handle was still alive and the caller's to destroy; the control only
    // borrowed it.
    EXPECT_TRUE(DestroyCursor(cursor));
}

TEST(PageSetup, NoCursorWithoutTheResourceOrTheModule)
{
    struct Case {
        const char* name;
        HMODULE module;
        UINT cursorId;
    } cases[] = {
        {"other program's id", GetModuleHandleW(nullptr), kMistrelBusyCursorId},
        {"no module", nullptr, kHalcyxBusyCursorId},
    };
    for (const Case& c : cases) {
        Page page;
        EXPECT_EQ(nullptr, CCmnPageSetup(c.cursorId).ShowAnimatedCursor(c.module, page.hwnd, kCursorCtl)) << c.name;
        EXPECT_EQ(0, SendMessageW(page.Item(kCursorCtl), STM_GETIMAGE, IMAGE_CURSOR, 0)) << c.name;
    }
}

TEST(PageSetup, HelpLinkGetsAnUnderlinedFontThatGoesWithThePage)
{
    Page page;
    // Declared outside the block, so the handle can still be tested after link is destroyed, while
    // the page itself lives on.
    HFONT font;
    {
        PageHelpLink link;
        link.Attach(page.hwnd, kLinkCtl);
        font = reinterpret_cast<HFONT>(SendMessageW(page.Item(kLinkCtl), WM_GETFONT, 0, 0));
        LOGFONTW logFont = {};
        ASSERT_TRUE(GetObjectW(font, sizeof(logFont), &logFont));
        EXPECT_TRUE(logFont.lfUnderline);
    }
    LOGFONTW gone = {};
    EXPECT_EQ(0, GetObjectW(font, sizeof(gone), &gone)) << "the link's font is deleted with its owner";
}

TEST(PageSetup, OnlyThePagesLinkIsColouredEveryControlGetsTheBrush)
{
    Page page;
    PageHelpLink link;
    link.Attach(page.hwnd, kLinkCtl);
    HBRUSH brush = CreateSolidBrush(0xFFFFFF);
    WizardPageContext context;
    context.BackgroundBrush = brush;
    struct Case {
        int control;
        const WizardPageContext* context;
        HBRUSH brush;
        COLORREF colour;
    } cases[] = {
        {kLinkCtl, &context, brush, PageHelpLink::kLinkColour},
        {kTextCtl, &context, brush, 0x00123456},
        {kLinkCtl, nullptr, nullptr, PageHelpLink::kLinkColour},
        {kTextCtl, nullptr, nullptr, 0x00123456},
    };
    HDC dc = GetDC(page.hwnd);
    for (const Case& c : cases) {
        // The DC keeps its text colour between cases. Without this reset the second case, a plain
        // text control, would read the kLinkColour left by the first.
        SetTextColor(dc, 0x00123456);
        EXPECT_EQ(c.brush, link.OnCtlColor(dc, page.Item(c.control), c.context)) << c.control;
        EXPECT_EQ(c.colour, GetTextColor(dc)) << c.control;
    }
    ReleaseDC(page.hwnd, dc);
    DeleteObject(brush);
}

namespace {

// The boxes that ShowHelp on this thread puts up, each closed once its text is set: owner and text.
class BoxWatcher {
public:
    BoxWatcher() : m_threadId(GetCurrentThreadId()), m_thread([this] { Watch(); }) {}
    ~BoxWatcher() { Boxes(); }
    // After the call that may show a box has returned.
    std::vector<std::pair<HWND, std::wstring>> Boxes()
    {
        // A box holds ShowHelp until Watch has recorded and closed it, so once ShowHelp has
        // returned nothing is left to find. The join then lets m_boxes be read without a lock; a
        // second call, from the destructor, finds no thread to join.
        m_done = true;
        if (m_thread.joinable()) m_thread.join();
        return m_boxes;
    }

private:
    void Watch()
    {
        while (!m_done) {
            HWND box = nullptr;
            EnumThreadWindows(m_threadId, [](HWND w, LPARAM p) {
                wchar_t cls[16] = {};
                GetClassNameW(w, cls, 16);
                if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(w)) return TRUE;
                *reinterpret_cast<HWND*>(p) = w;
                return FALSE;
            }, reinterpret_cast<LPARAM>(&box));
            std::wstring text;
            for (HWND child = box ? GetWindow(box, GW_CHILD) : nullptr; child; child = GetWindow(child, GW_HWNDNEXT)) {
                wchar_t cls[32] = {}, buffer[512] = {};
                GetClassNameW(child, cls, 32);
                GetWindowTextW(child, buffer, 512);
                if (_wcsicmp(cls, L"Static") == 0 && buffer[0]) text = buffer;
            }
            if (text.empty()) { // none yet, or its text is not set yet
                Sleep(10);
                continue;
            }
            // Owner and text are taken while the box exists: after OK its handle is dead.
            m_boxes.emplace_back(GetWindow(box, GW_OWNER), text);
            // The loop after this waits for the box to go, or the next turn could record it twice
            // and the expected count of 1 would fail.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            while (IsWindow(box)) Sleep(10);
        }
    }

    DWORD m_threadId;
    std::atomic<bool> m_done{false};
    std::vector<std::pair<HWND, std::wstring>> m_boxes;
    // Must stay last: members are initialised in declaration order, and Watch uses the other three
    // as soon as the thread starts.
    std::thread m_thread;
};

} // namespace

// Without a context, or with one that has no owner window, a click on the help link shows
// nothing; with an owner, the help text in a box that the owner owns.
TEST(PageSetup, HelpBoxNeedsAContextWithAnOwner)
{
    Page owner;
    WizardPageContext noOwner, withOwner;
    withOwner.OwnerWindow = owner.hwnd;
    std::wstring help;
    {
        PageTexts texts;
        ASSERT_TRUE(texts.Loaded());
        help = texts.Load(IDS_HELP_TEXT);
    }
    ASSERT_FALSE(help.empty());
    struct Case {
        const char* what;
        const WizardPageContext* context;
        bool shown;
    } cases[] = {
        {"no context", nullptr, false},
        {"no owner", &noOwner, false},
        {"an owner", &withOwner, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Started before ShowHelp, which does not return while its box is open.
        BoxWatcher watcher;
        PageHelpLink().ShowHelp(c.context);
        auto boxes = watcher.Boxes();
        ASSERT_EQ(c.shown ? 1u : 0u, boxes.size());
        if (!c.shown) continue;
        EXPECT_EQ(owner.hwnd, boxes[0].first);
        EXPECT_EQ(help, boxes[0].second);
    }
}

TEST(PageSetup, PageIconsComeAtTheAskedSize)
{
    for (int size : {128, 36}) {
        HICON icon = LoadPageIcon(GetModuleHandleW(nullptr), kDevicePictureIconId, size);
        ASSERT_NE(nullptr, icon) << size;
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap = {};
        // An icon without a colour bitmap has only a mask, of double height; its width is still
        // the icon's, so the width is compared.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
        EXPECT_EQ(size, bitmap.bmWidth);
        // GetIconInfo hands out new bitmaps, which DestroyIcon does not free.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    EXPECT_EQ(nullptr, LoadPageIcon(GetModuleHandleW(nullptr), kStatusPictureIconId, 36)) << "not in this module";
}
