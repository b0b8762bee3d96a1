// The page habits: busy cursor, help link font and colours, the help box.
#include "CmnPageSetup.h"

#include "TobrinthIds.h"
#include "ResourceHandle.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// These ids must match the controls in dialog template 200 of the test's resources.
constexpr int kCursorCtl = 1001, kLinkCtl = 1002, kTextCtl = 1003;

// TRUE for WM_INITDIALOG lets the dialog set its own focus; for other messages FALSE leaves the
// work to the default handling.
INT_PTR CALLBACK PlainProc(HWND, UINT msg, WPARAM, LPARAM)
{
    return msg == WM_INITDIALOG;
}

struct Page {
    Page()
    {
        // Control classes must be registered before the dialog is created, since a template that
        // names an unknown class makes the creation fail.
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
    // The control only borrows the cursor, so the caller has to destroy it; success here shows
    // that the handle was still valid.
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
        // A failed load must also leave the control without an image.
        EXPECT_EQ(0, SendMessageW(page.Item(kCursorCtl), STM_GETIMAGE, IMAGE_CURSOR, 0)) << c.name;
    }
}

TEST(PageSetup, HelpLinkGetsAnUnderlinedFontThatGoesWithThePage)
{
    Page page;
    HFONT font;
    {
        // The link ends before the page does, so the check after this block shows that the font
        // goes with the link object and not with the window.
        PageHelpLink link;
        link.Attach(page.hwnd, kLinkCtl);
        font = reinterpret_cast<HFONT>(SendMessageW(page.Item(kLinkCtl), WM_GETFONT, 0, 0));
        LOGFONTW logFont = {};
        ASSERT_TRUE(GetObjectW(font, sizeof(logFont), &logFont));
        EXPECT_TRUE(logFont.lfUnderline);
    }
    LOGFONTW gone = {};
    // GetObject returns 0 for a handle that has been deleted.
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
    // Without a context there is no brush to return, but the link still gets its colour. The text
    // control must keep the colour set before the call.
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
        // All rows share one device context, so the link colour of the row before has to be
        // overwritten.
        SetTextColor(dc, 0x00123456);
        EXPECT_EQ(c.brush, link.OnCtlColor(dc, page.Item(c.control), c.context)) << c.control;
        EXPECT_EQ(c.colour, GetTextColor(dc)) << c.control;
    }
    ReleaseDC(page.hwnd, dc);
    DeleteObject(brush);
}

TEST(PageSetup, HelpBoxNeedsAContextWithAnOwner)
{
    PageHelpLink link;
    WizardPageContext noOwner;
    link.ShowHelp(nullptr); // would block on a box otherwise
    link.ShowHelp(&noOwner);
    // Passing means that both calls came back; a box would have held the test here.
    SUCCEED();
}

TEST(PageSetup, HelpBoxShowsTheHelpTextOwnedByTheOwnerWindow)
{
    Page owner;
    WizardPageContext context;
    context.OwnerWindow = owner.hwnd;
    std::atomic<bool> done{false};
    std::wstring seen;
    // ShowHelp blocks this thread until its box closes, so a second thread has to find, read and
    // close it. The plain string it fills is read only after join.
    std::thread closer([&] {
        // At most 500 tries 20 ms apart, about 10 seconds; done ends the search early if ShowHelp
        // returns without a box. Each continue still passes through the Sleep.
        for (int i = 0; i < 500 && !done; ++i, Sleep(20)) {
            // Other dialogs share this window class, so the owner window tells which one is the
            // help box.
            HWND box = FindWindowW(L"#32770", nullptr);
            while (box && GetWindow(box, GW_OWNER) != owner.hwnd) box = FindWindowExW(nullptr, box, L"#32770", nullptr);
            if (!box) continue;
            // The box's text is its one static with text; it may not be set yet.
            std::wstring text;
            for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                wchar_t cls[32] = {}, buffer[512] = {};
                GetClassNameW(child, cls, 32);
                GetWindowTextW(child, buffer, 512);
                if (_wcsicmp(cls, L"Static") == 0 && buffer[0]) text = buffer;
            }
            if (text.empty()) continue;
            seen = text;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return;
        }
    });
    PageHelpLink link;
    link.ShowHelp(&context);
    done = true;
    closer.join();
    std::wstring expected;
    {
        PageTexts texts;
        ASSERT_TRUE(texts.Loaded());
        expected = texts.Load(IDS_HELP_TEXT);
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(expected, seen);
}

TEST(PageSetup, PageIconsComeAtTheAskedSize)
{
    for (int size : {128, 36}) {
        HICON icon = LoadPageIcon(GetModuleHandleW(nullptr), kDevicePictureIconId, size);
        ASSERT_NE(nullptr, icon) << size;
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap = {};
        // A monochrome icon has no colour bitmap, so the mask stands in. Only the width is
        // compared, because such a mask is twice as high as the icon.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
        EXPECT_EQ(size, bitmap.bmWidth);
        // GetIconInfo creates both bitmaps for the caller, who must delete them apart from the
        // icon.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    EXPECT_EQ(nullptr, LoadPageIcon(GetModuleHandleW(nullptr), kStatusPictureIconId, 36)) << "not in this module";
}
