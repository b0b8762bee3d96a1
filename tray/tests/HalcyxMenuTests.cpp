// The tray menu as the user sees it, for each connection status: items, order, marks.
#include "TrayCommands.h"
#include "TrayMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One line per item: "id text [grey] [checked] [default]"; a submenu as "> title" and its
// items indented.
void Describe(HMENU menu, const std::wstring& indent, std::vector<std::wstring>& out)
{
    int n = GetMenuItemCount(menu);
    // Without GMDI_USEDISABLED a greyed default item would not be reported, and the unavailable
    // case expects "100 Show grey default". The search stays in this menu; a submenu is asked for
    // its own default in the recursive call.
    UINT def = GetMenuDefaultItem(menu, FALSE, GMDI_USEDISABLED);
    for (int i = 0; i < n; ++i) {
        wchar_t text[1024] = {};
        // Built anew in each pass because GetMenuItemInfoW overwrites cch with the length of the
        // text it returned; a reused value would cut the next item short.
        MENUITEMINFOW info{sizeof(info)};
        info.fMask = MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 1024;
        // The assertion leaves only this call of Describe. A calling Describe goes on, but the
        // recorded failure still fails the test.
        ASSERT_TRUE(GetMenuItemInfoW(menu, i, TRUE, &info));
        if (info.fType & MFT_SEPARATOR) {
            out.push_back(indent + L"-");
            continue;
        }
        std::wstring line = indent + (info.hSubMenu ? L">" : std::to_wstring(info.wID)) + L" " + text;
        if (info.fState & MFS_GRAYED) line += L" grey";
        if (info.fState & MFS_CHECKED) line += L" checked";
        if (!info.hSubMenu && info.wID == def) line += L" default";
        out.push_back(line);
        if (info.hSubMenu) Describe(info.hSubMenu, indent + L"  ", out);
    }
}

const TrayMenuTexts kTexts = {L"Add", L"Listen", L"Show", L"Settings", L"Connect", L"Disconnect", L"Receive"};

TEST(TrayMenu, ItemsFollowTheStatus)
{
    // 519 characters and the terminator make 520, well inside Describe's buffer of 1024, so a name
    // that comes out short was not cut by Describe.
    const std::wstring fullName(519, L'N');
    struct Case {
        const char* name;
        TrayMenuState state;
        std::vector<std::wstring> expected;
    };
    // The state holds the status (1 available, 2 connected, 3 unavailable), listening, file
    // transfer allowed, stored names and connected names. Stored names are numbered up from 500 in
    // list order, while the disconnect items share 108.
    const std::vector<Case> cases = {
        {"available, nothing stored", {1, false, true, {}, {}},
         {L"101 Add", L"104 Listen", L"100 Show default", L"-", L"106 Receive", L"102 Settings"}},
        {"available, two stored, listening, one name filling its field", {1, true, true, {L"Phone", fullName}, {}},
         {L"101 Add", L"104 Listen checked", L"100 Show default", L"-", L"106 Receive", L"102 Settings", L"-",
          L"> Connect", L"  500 Phone", L"  501 " + fullName}},
        // Each item only ends the link: a link lost meanwhile must not become a connect.
        {"connected to two peers", {2, false, true, {L"Phone"}, {L"TV", L"Cam"}},
         {L"101 Add", L"104 Listen", L"100 Show default", L"-", L"106 Receive", L"102 Settings", L"-",
          L"> Disconnect", L"  108 TV", L"  108 Cam"}},
        {"unavailable, stored devices not offered", {3, false, true, {L"Phone"}, {}},
         {L"101 Add grey", L"104 Listen grey", L"100 Show grey default", L"-", L"106 Receive grey",
          L"102 Settings grey"}},
        {"file transfer switched off by policy", {1, false, false, {}, {}},
         {L"101 Add", L"104 Listen", L"100 Show default", L"-", L"102 Settings"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniqueMenu menu = BuildTrayMenu(kTexts, c.state);
        ASSERT_TRUE(menu);
        std::vector<std::wstring> seen;
        Describe(menu.Get(), L"", seen);
        EXPECT_EQ(c.expected, seen);
    }
}

} // namespace
