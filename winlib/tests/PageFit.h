#pragma once
// Which controls of a sheet's pages reach past the area the sheet gives each page: the sheet
// sizes that area in dialog units of its own font, a page places its controls in its own.
#include "Poll.h"
#include "PropertySheet.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Selects each of the sheet's pages in turn (from the sheet's thread or another); one line
// "page N control ID" per control of a page that is not wholly inside the page's area.
inline std::vector<std::string> ControlsPastTheirPages(HWND sheet, int pages)
{
    std::vector<std::string> past;
    RECT shown;
    ::GetClientRect(sheet, &shown);
    ::MapWindowPoints(sheet, nullptr, reinterpret_cast<POINT*>(&shown), 2);
    for (int i = 0; i < pages; ++i) {
        ::SendMessageW(sheet, PSM_SETCURSEL, i, 0);
        HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        if (!page) {
            past.push_back("page " + std::to_string(i) + " not shown");
            continue;
        }
        RECT area;
        ::GetClientRect(page, &area);
        ::MapWindowPoints(page, nullptr, reinterpret_cast<POINT*>(&area), 2);
        ::IntersectRect(&area, &area, &shown);
        for (HWND c = ::GetWindow(page, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
            RECT r, both;
            ::GetWindowRect(c, &r);
            ::UnionRect(&both, &r, &area);
            if (!::EqualRect(&both, &area))
                past.push_back("page " + std::to_string(i) + " control " + std::to_string(::GetDlgCtrlID(c)));
        }
    }
    return past;
}

// The same for a sheet of the given kind made of plain pages from these templates (of the
// program's module), shown on a thread of its own and cancelled after.
inline std::vector<std::string> ControlsPastTheirPages(PropertySheet::Kind kind, const std::vector<UINT>& templates)
{
    std::vector<std::unique_ptr<PropertyPage>> pages;
    PropertySheet sheet(kind, L"Page fit");
    for (UINT id : templates) {
        pages.push_back(std::make_unique<PropertyPage>(id));
        sheet.AddPage(*pages.back());
    }
    std::atomic<DWORD> threadId{0};
    std::atomic<bool> ended{false};
    std::thread ui([&] {
        threadId = ::GetCurrentThreadId();
        sheet.DoModal();
        ended = true;
    });
    // The sheet is the thread's window with a current page.
    HWND shown = nullptr;
    PollUntil([&] {
        if (ended) return true;
        ::EnumThreadWindows(threadId, [](HWND w, LPARAM out) -> BOOL {
            if (!::SendMessageW(w, PSM_GETCURRENTPAGEHWND, 0, 0)) return TRUE;
            *reinterpret_cast<HWND*>(out) = w;
            return FALSE;
        }, reinterpret_cast<LPARAM>(&shown));
        return shown != nullptr;
    }, 30000);
    std::vector<std::string> past = shown ? ControlsPastTheirPages(shown, int(templates.size()))
                                          : std::vector<std::string>{"the sheet was not shown"};
    // Cancelled; the sheet's loop sees the end at its next message.
    while (!ended) {
        if (shown) PropertySheet::PressButton(shown, PSBTN_CANCEL);
        PollUntil([&] { return ended.load(); }, 1000);
    }
    ui.join();
    return past;
}
