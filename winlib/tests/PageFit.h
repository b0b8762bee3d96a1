#pragma once
// Which controls of a sheet's pages reach past the area the sheet gives each page: the sheet
// sizes that area in dialog units of its own font, a page places its controls in its own.
#include "PropertySheet.h"

#include <cwchar>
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

// A sheet's thread measures its own pages, from a timer of the sheet's modal loop: no other
// thread sends it sheet messages while it is being made or shown.
struct PageFitJob {
    int pages = 0;
    int ticks = 0;
    bool measured = false;
    std::vector<std::string> past;
};

inline PageFitJob*& CurrentPageFitJob()
{
    static PageFitJob* job = nullptr;
    return job;
}

// The thread's sheet with a current page; its other top-level windows (Wine's IME window) are
// no sheets.
inline HWND ShownSheetOfThisThread()
{
    HWND shown = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), [](HWND w, LPARAM out) -> BOOL {
        wchar_t cls[16] = {};
        ::GetClassNameW(w, cls, 16);
        if (wcscmp(cls, L"#32770") != 0 || !::IsWindowVisible(w)) return TRUE;
        if (!::SendMessageW(w, PSM_GETCURRENTPAGEHWND, 0, 0)) return TRUE;
        *reinterpret_cast<HWND*>(out) = w;
        return FALSE;
    }, reinterpret_cast<LPARAM>(&shown));
    return shown;
}

// Every 50 ms: measure once the sheet shows, then press Cancel until it ends. A sheet that
// never shows or will not end is told to quit after a while, so the test fails, never hangs.
inline void CALLBACK MeasureShownSheet(HWND, UINT, UINT_PTR, DWORD)
{
    PageFitJob* job = CurrentPageFitJob();
    if (!job) return;
    ++job->ticks;
    HWND sheet = ShownSheetOfThisThread();
    if (sheet && !job->measured) {
        job->measured = true;
        job->past = ControlsPastTheirPages(sheet, job->pages);
    }
    if (sheet && job->measured) PropertySheet::PressButton(sheet, PSBTN_CANCEL);
    if (job->ticks == 1200) {
        job->past.push_back(job->measured ? "the sheet did not end on Cancel" : "the sheet was not shown");
        ::PostQuitMessage(0);
    }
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
    PageFitJob job;
    job.pages = int(templates.size());
    CurrentPageFitJob() = &job;
    std::thread ui([&] {
        UINT_PTR timer = ::SetTimer(nullptr, 0, 50, MeasureShownSheet);
        sheet.DoModal();
        ::KillTimer(nullptr, timer);
    });
    ui.join();
    CurrentPageFitJob() = nullptr;
    if (!job.measured && job.past.empty()) job.past.push_back("the sheet was not shown");
    return job.past;
}
