#pragma once
// What every wizard page of the tray, the receive process and the sender shares: the busy
// cursor, the page context, texts loaded in one bracket, the help link and the page icons.
#include <windows.h>

#include <string>

// The busy cursor is a resource of each program's own module.
constexpr UINT kHalcyxBusyCursorId = 134;
constexpr UINT kMistrelBusyCursorId = 132;
// Icons of the program's own module that the pages show.
constexpr UINT kWizardIconId = 135;
constexpr UINT kDevicePictureIconId = 131; // 128 x 128
constexpr UINT kStatusPictureIconId = 133; // 36 x 36

// Owned by the tray's main window for the life of the program; every tray wizard page keeps a
// pointer to it without owning it.
struct WizardPageContext {
    HBRUSH BackgroundBrush = nullptr;
    // Peer-list index of the device the add-device wizard last tried; -1 before the first try.
    int SelectedPeerIndex = -1;
    HWND OwnerWindow = nullptr;
};

class CCmnPageSetup {
public:
    explicit CCmnPageSetup(UINT cursorId = kHalcyxBusyCursorId) : m_cursorId(cursorId) {}
    virtual ~CCmnPageSetup() = default;

    // Sets the program's busy cursor into the static control of dialog and returns it; the
    // caller destroys it with the page. Null (control left empty) without a usable resource.
    HCURSOR ShowAnimatedCursor(HMODULE module, HWND dialog, int controlId) const;

private:
    UINT m_cursorId;
};

// One acquire of the resource library for the texts of one handler, released with the scope.
// Without the library every text is empty and the handler should return at once.
class PageTexts {
public:
    PageTexts();
    ~PageTexts();
    PageTexts(const PageTexts&) = delete;
    PageTexts& operator=(const PageTexts&) = delete;

    bool Loaded() const { return m_loaded; }
    std::wstring Load(UINT id) const;

private:
    bool m_loaded;
};

// A page's SysLink help link: an underlined font the page owns, the link colour, the
// context's background brush for every control, and the help box on a click.
class PageHelpLink {
public:
    PageHelpLink() = default;
    ~PageHelpLink();
    PageHelpLink(const PageHelpLink&) = delete;
    PageHelpLink& operator=(const PageHelpLink&) = delete;

    // From the page's OnInitDialog.
    void Attach(HWND page, int linkId);
    // The answer to WM_CTLCOLOR* for control: the page's link gets the link colour; every
    // control gets the context's brush (null without a context).
    HBRUSH OnCtlColor(HDC dc, HWND control, const WizardPageContext* context) const;
    bool IsLink(const NMHDR* hdr) const { return hdr && m_link && hdr->hwndFrom == m_link; }
    // NM_CLICK on the link: the help box, owned by the context's owner window; nothing
    // without a context or without the resource library.
    void ShowHelp(const WizardPageContext* context) const;
    HWND Link() const { return m_link; }

    static constexpr COLORREF kLinkColour = 0x00C85A00;

private:
    HWND m_link = nullptr;
    HFONT m_font = nullptr;
};

// A text of the resource library with its one "%s" replaced by value (the value is never
// read as a format).
std::wstring FormatWithText(const std::wstring& format, const std::wstring& value);

// A page picture from the program's own module at the given size (LR_VGACOLOR); the caller
// destroys it.
HICON LoadPageIcon(HMODULE module, UINT id, int size);
