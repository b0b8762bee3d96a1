#pragma once
// A tray wizard run for real on a thread of its own; its sheet is found through the page that
// registers with the link manager, and it is driven by the sheet's messages.
#include "PropertySheet.h"
#include "TrayTestSupport.h"

#include <prsht.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

inline std::wstring DialogText(HWND window, int id)
{
    wchar_t text[512] = {};
    GetDlgItemTextW(window, id, text, 512);
    return text;
}

class WizardRun {
public:
    static constexpr DWORD kLinkDoneMs = 90000;

    explicit WizardRun(std::function<void()> body)
        : m_thread([this, body] {
              body();
              m_done = true;
          })
    {
    }
    ~WizardRun()
    {
        if (!m_done) Press(PSBTN_CANCEL);
        m_thread.join();
    }
    // The page is registered only while the first page is active: the sheet found then is
    // kept, and later calls do not wait for a registration that will not come again.
    HWND Sheet()
    {
        if (m_sheet) return m_sheet;
        const WindowRef& page = CWifiWrapperInterface::GetInstance()->WizardPage();
        WaitFor([&] { return m_done || page.IsSet(); });
        m_sheet = GetParent(page.Get());
        return m_sheet;
    }
    HWND Page() { return (HWND)SendMessageW(Sheet(), PSM_GETCURRENTPAGEHWND, 0, 0); }
    int PageIndex() { return (int)SendMessageW(Sheet(), PSM_HWNDTOINDEX, (WPARAM)Page(), 0); }
    bool WaitPage(int index, DWORD ms = kLinkDoneMs)
    {
        return WaitFor([&] { return !m_done && PageIndex() == index; }, ms);
    }
    void Press(int button) { PropertySheet::PressButton(Sheet(), button); }
    bool WaitDone() { return WaitFor([&] { return m_done.load(); }); }

private:
    std::atomic<bool> m_done{false};
    HWND m_sheet = nullptr;
    std::thread m_thread;
};
