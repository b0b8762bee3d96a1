// The tray's wizard page base: header title, page icon, help link, colours and sheet calls.
#include "TrayWizardPage.h"

#include "Trace.h"

// Wizard pages get their common behaviour here: a header title loaded from the text resources, the
// program icon, a clickable help link and themed control colours. Notifications and messages are
// looked at here first and go on to the PropertyPage base when the link or the background brush
// does not claim them. The remaining helpers drive the sheet that holds the page, or post commands
// to the context's owner window instead of calling it.
CTrayWizardPage::CTrayWizardPage(UINT templateId, WizardPageContext* context, UINT headerId)
    : PropertyPage(templateId), m_context(context)
{
    PageTexts texts;
    if (texts.Loaded()) SetHeaderTitle(texts.Load(headerId));
}

CTrayWizardPage::CTrayWizardPage(UINT templateId, WizardPageContext* context, UINT headerId,
                                 const std::wstring& value)
    : PropertyPage(templateId), m_context(context)
{
    PageTexts texts;
    // The loaded header is a format here, and value fills its placeholder.
    if (texts.Loaded()) SetHeaderTitle(FormatWithText(texts.Load(headerId), value));
}

PROPSHEETPAGEW CTrayWizardPage::Describe()
{
    PROPSHEETPAGEW page = PropertyPage::Describe();
    // The flag is added to those the base set; without it the sheet would take pszIcon for no icon
    // at all.
    page.dwFlags |= PSP_USEICONID;
    page.pszIcon = MAKEINTRESOURCEW(kWizardIconId);
    return page;
}

std::wstring CTrayWizardPage::GetText(int id) const
{
    HWND control = GetItem(id);
    // One extra character makes room for the terminator, and the resize then cuts it off. For
    // "abc" the buffer holds 4 and the result 3; an empty control gives an empty string.
    std::wstring text(::GetWindowTextLengthW(control) + 1, L'\0');
    text.resize(::GetWindowTextW(control, &text[0], static_cast<int>(text.size())));
    return text;
}

LRESULT CTrayWizardPage::OnNotify(int id, NMHDR* hdr)
{
    // Keyboard activation arrives as NM_RETURN, so both codes must open the link.
    if (m_link.IsLink(hdr) && (hdr->code == NM_CLICK || hdr->code == NM_RETURN)) {
        OnLinkClick();
        return 0;
    }
    return PropertyPage::OnNotify(id, hdr);
}

LRESULT CTrayWizardPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CTLCOLORSTATIC: case WM_CTLCOLORBTN: case WM_CTLCOLOREDIT: case WM_CTLCOLORDLG:
        // Without a brush in the context the colours stay with the base class.
        if (m_context && m_context->BackgroundBrush)
            return reinterpret_cast<LRESULT>(m_link.OnCtlColor(reinterpret_cast<HDC>(wParam),
                                                               reinterpret_cast<HWND>(lParam), m_context));
        break;
    default:
        break;
    }
    return PropertyPage::OnMessage(msg, wParam, lParam);
}

void CTrayWizardPage::BringSheetForward()
{
    HWND sheet = GetSheetHwnd();
    if (!sheet) return;
    ::ShowWindow(sheet, SW_SHOWNORMAL);
    ::BringWindowToTop(sheet);
    ::SetForegroundWindow(sheet);
}

void CTrayWizardPage::LogRectangles(int pictureId)
{
    RECT page = {}, picture = {};
    if (!::GetWindowRect(m_hwnd, &page) || page.right <= 0) return;
    ::GetWindowRect(GetItem(pictureId), &picture);
    TraceInfo(L"Window Rectangle Values: %d,%d,%d,%d\n", page.bottom, page.right, page.left, page.top);
    TraceInfo(L"Icon Rectangle Values: %d,%d,%d,%d\n", picture.bottom, picture.right, picture.left, picture.top);
}

void CTrayWizardPage::SetClosingCancel(const std::wstring& close)
{
    PropertySheet* sheet = GetSheet();
    sheet->SetWizardButtons(PSWIZB_CANCEL);
    // The first argument holds the buttons to show and the second the ones affected, so 0 with
    // Next hides Next.
    sheet->ShowWizardButtons(0, PSWIZB_NEXT);
    sheet->SetButtonText(PSWIZB_CANCEL, close);
}

void CTrayWizardPage::SetPicture(UniqueIcon& icon, int id, UINT iconId, int size)
{
    // The static does not own an icon set this way, so the caller's UniqueIcon must live as long
    // as the picture is shown.
    icon.Reset(LoadPageIcon(ProgramModule(), iconId, size));
    SetIcon(id, icon.Get());
}

void CTrayWizardPage::OpenDeviceFolder() const
{
    constexpr WPARAM kShowDevicesCommand = 100; // the main window's command
    PostToOwner(m_context, WM_COMMAND, kShowDevicesCommand);
}

void PostToOwner(const WizardPageContext* context, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (context && context->OwnerWindow) ::PostMessageW(context->OwnerWindow, message, wParam, lParam);
}

std::wstring RequestDeviceName(const WCHAR* peerName)
{
    std::wstring name = peerName ? peerName : L"";
    // Without a backslash find gives npos and substr keeps the whole name; "Lab\PC" becomes "Lab".
    return name.substr(0, name.find(L'\\'));
}
