// The page habits that the programs' wizard pages share.
#include "CmnPageSetup.h"

#include "BusyCursor.h"
#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"

// Release hands the loaded cursor to the caller before the local BusyCursor goes out of scope.
HCURSOR CCmnPageSetup::ShowAnimatedCursor(HMODULE module, HWND dialog, int controlId) const
{
    if (!module) return nullptr;
    BusyCursor cursor;
    if (!cursor.Load(module, m_cursorId, dialog, controlId)) return nullptr;
    return cursor.Release();
}

PageTexts::PageTexts() : m_loaded(TobrinthWrapper::LoadResourceDll()) {}

PageTexts::~PageTexts()
{
    TobrinthWrapper::UnloadResourceDll();
}

std::wstring PageTexts::Load(UINT id) const
{
    return m_loaded ? LoadStr(id) : std::wstring();
}

// WM_SETFONT does not pass ownership to the control, so the font is deleted here and this object
// must outlive the link's use of it.
PageHelpLink::~PageHelpLink()
{
    if (m_font) ::DeleteObject(m_font);
}

void PageHelpLink::Attach(HWND page, int linkId)
{
    m_link = ::GetDlgItem(page, linkId);
    if (!m_link || m_font) return;
    LOGFONTW font = {};
    HFONT current = reinterpret_cast<HFONT>(::SendMessageW(m_link, WM_GETFONT, 0, 0));
    // WM_GETFONT gives null for a control that uses the system font; the stock font then serves as
    // the pattern.
    if (!current) current = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    if (!::GetObjectW(current, sizeof(font), &font)) return;
    // Only the underline changes, so the link keeps the face and size of its current font.
    font.lfUnderline = TRUE;
    m_font = ::CreateFontIndirectW(&font);
    if (m_font) ::SendMessageW(m_link, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
}

HBRUSH PageHelpLink::OnCtlColor(HDC dc, HWND control, const WizardPageContext* context) const
{
    if (m_link && control == m_link) ::SetTextColor(dc, kLinkColour);
    return context ? context->BackgroundBrush : nullptr;
}

void PageHelpLink::ShowHelp(const WizardPageContext* context) const
{
    if (!context || !context->OwnerWindow) return;
    std::wstring caption, text;
    {
        // The inner scope releases the library before the message box, which blocks until it is
        // closed; the strings are copies and remain valid.
        PageTexts texts;
        if (!texts.Loaded()) return;
        caption = texts.Load(IDS_APP_TITLE);
        text = texts.Load(IDS_HELP_TEXT);
    }
    ::MessageBoxW(context->OwnerWindow, text.c_str(), caption.c_str(), MB_ICONEXCLAMATION);
}

// Without LR_SHARED each call makes a new icon, hence the caller's duty to destroy it.
HICON LoadPageIcon(HMODULE module, UINT id, int size)
{
    return static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_VGACOLOR));
}

// "Add %s now" with "Phone" finds the mark at 4 and joins "Add ", "Phone" and the rest from 6,
// giving "Add Phone now". A format without the mark comes back unchanged.
std::wstring FormatWithText(const std::wstring& format, const std::wstring& value)
{
    size_t at = format.find(L"%s");
    if (at == std::wstring::npos) return format;
    return format.substr(0, at) + value + format.substr(at + 2);
}
