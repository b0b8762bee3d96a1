// The receive wait page: status texts posted by others, the help link, and Cancel stopping the receive.
#include "FTPConnWaitPage.h"

#include "ReceiveRes.h"
#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"
#include "Window.h"

#include <atomic>

namespace {

// Shows the wizard page for the time before a transfer starts, and shares its window handle across
// the process. OnSetActive publishes the handle and loads the texts; messages sent to that window
// then change the status line through OnMessage. CloseWaitWizard and OnCancel both withdraw the
// handle, the first to press Finish and the second after setting the stop event. The handle is
// atomic because threads other than the page's may use it.
std::atomic<HWND> g_waitPage{nullptr};
constexpr COLORREF kLinkColour = RGB(0, 90, 200);

} // namespace

HWND PublishedWaitPage()
{
    return g_waitPage;
}

void PublishWaitPage(HWND page)
{
    g_waitPage = page;
}

bool CloseWaitWizard()
{
    // The handle is taken and cleared in one step, so of two simultaneous callers only one presses
    // Finish.
    HWND page = g_waitPage.exchange(nullptr);
    if (!page) return false;
    PropertySheet::PressButton(::GetParent(page), PSBTN_FINISH);
    return true;
}

CFTPConnWaitPage::CFTPConnWaitPage(HBRUSH brush, HWND owner, HANDLE stopEvent)
    : PropertyPage(IDD_RECV_WAIT), m_brush(brush), m_owner(owner), m_stopEvent(stopEvent)
{
    // Drops any handle left by an earlier page; this page has no window to publish until it is
    // shown.
    PublishWaitPage(nullptr);
    TobrinthWrapper texts;
    SetHeaderTitle(LoadStr(IDS_WAIT_HEADER));
}

BOOL CFTPConnWaitPage::OnInitDialog()
{
    m_link.AttachItem(m_hwnd, IDC_WAIT_LINK);
    LOGFONTW font{};
    auto current = reinterpret_cast<HFONT>(::SendMessageW(m_link, WM_GETFONT, 0, 0));
    // The link gets an underlined copy of its own font. If the control reports no font, it is left
    // as it is.
    if (current && ::GetObjectW(current, sizeof(font), &font)) {
        font.lfUnderline = TRUE;
        // The font is kept in a member because the control goes on using it after WM_SETFONT
        // without owning it.
        m_linkFont.Reset(::CreateFontIndirectW(&font));
        ::SendMessageW(m_link, WM_SETFONT, reinterpret_cast<WPARAM>(m_linkFont.Get()), TRUE);
    }
    return TRUE;
}

bool CFTPConnWaitPage::OnSetActive()
{
    PublishWaitPage(m_hwnd);
    std::wstring cancel, finish, heading, explanation, link, preparing;
    {
        // The strings are copied while the wrapper is alive, so the code after this block no
        // longer needs it.
        TobrinthWrapper texts;
        cancel = LoadStr(IDS_CANCEL);
        finish = LoadStr(IDS_NEXT);
        heading = LoadStr(IDS_RECEIVE_WAIT_HEADING);
        explanation = LoadStr(IDS_RECEIVE_WAIT_EXPLANATION);
        link = LoadStr(IDS_TRANSFER_HELP_LINK);
        preparing = LoadStr(IDS_RECEIVE_PREPARING);
        // These two are members, not locals, because OnMessage shows them later.
        m_waitingText = LoadStr(IDS_RECEIVE_WAITING);
        m_noConnectionText = LoadStr(IDS_RECEIVE_NO_CONNECTION);
    }
    ::SetDlgItemTextW(m_hwnd, IDC_WAIT_HEADING, heading.c_str());
    ::SetDlgItemTextW(m_hwnd, IDC_WAIT_EXPLANATION, explanation.c_str());
    ::SetDlgItemTextW(m_hwnd, IDC_WAIT_STATUS, preparing.c_str());
    m_cursor.Load(Window::ProgramModule(), IDR_RECV_BUSY_CURSOR, m_hwnd, IDC_WAIT_CURSOR);
    if (PropertySheet* sheet = GetSheet()) {
        // No button flag is passed, so Back, Next and Finish are not offered during the wait.
        sheet->SetWizardButtons(0);
        sheet->SetButtonText(PSWIZB_CANCEL, cancel);
        sheet->SetButtonText(PSWIZB_FINISH, finish);
    }
    m_link.SetText(link);
    HWND sheetWindow = GetSheetHwnd();
    ::ShowWindow(sheetWindow, SW_SHOWNORMAL);
    ::BringWindowToTop(sheetWindow);
    return true;
}

void CFTPConnWaitPage::OnCancel()
{
    if (m_stopEvent) ::SetEvent(m_stopEvent);
    HWND self = m_hwnd;
    // Clears the published handle only if it is still this page's, so a page published since then
    // stays known. The call overwrites its first argument on a mismatch, hence the local copy.
    g_waitPage.compare_exchange_strong(self, nullptr);
}

LRESULT CFTPConnWaitPage::OnNotify(int id, NMHDR* hdr)
{
    // The link answers to the Enter key as well as to the mouse.
    if (id == IDC_WAIT_LINK && (hdr->code == NM_CLICK || hdr->code == NM_RETURN)) {
        ShowHelp();
        return 0;
    }
    return PropertyPage::OnNotify(id, hdr);
}

void CFTPConnWaitPage::ShowHelp()
{
    // Without the resource library there is nothing to say.
    bool loaded = TobrinthWrapper::LoadResourceDll();
    std::wstring text = loaded ? LoadStr(IDS_HELP_TEXT) : std::wstring();
    std::wstring caption = loaded ? LoadStr(IDS_APP_TITLE) : std::wstring();
    // The texts are already copied, so the library is released before the message box, which may
    // stay open for long.
    TobrinthWrapper::UnloadResourceDll();
    if (text.empty()) return;
    ::MessageBoxW(m_owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

LRESULT CFTPConnWaitPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_RECV_WAITING:
        ::SetDlgItemTextW(m_hwnd, IDC_WAIT_STATUS, m_waitingText.c_str());
        return 0;
    case WM_RECV_NO_CONNECTION:
        ::SetDlgItemTextW(m_hwnd, IDC_WAIT_STATUS, m_noConnectionText.c_str());
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
        // For these messages lParam is the control's window and wParam its device context. The
        // colour is set before the brush is returned, so the link gets both.
        if (reinterpret_cast<HWND>(lParam) == m_link.GetHwnd())
            ::SetTextColor(reinterpret_cast<HDC>(wParam), kLinkColour);
        if (m_brush) {
            ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            // Windows paints the control's background with the returned brush, and the transparent
            // mode lets it show behind the text. Without a brush the base class decides.
            return reinterpret_cast<LRESULT>(m_brush);
        }
        break;
    }
    return PropertyPage::OnMessage(msg, wParam, lParam);
}
