// The sheet: builds the header, runs it, and mends button changes on the button windows.
#include "PropertySheet.h"


namespace {
// Runs pages as a property sheet or wizard and repeats button changes directly on the button
// windows. DoModal gathers the page descriptions and blocks in PropertySheetW; the first page
// created reports the sheet's window, which is then subclassed. Button calls need that window:
// they give the system its own message, then post private ones that SheetProc passes to ApplyOp on
// the sheet's thread. Button texts wait in m_texts, under a lock.
struct ButtonId {
    DWORD flag;
    int id;
};
// One mask can name several buttons, so users of this table test every row instead of stopping at
// the first match.
constexpr ButtonId kButtons[] = {
    {PSWIZB_BACK, kSheetBackId},
    {PSWIZB_NEXT, kSheetNextId},
    {PSWIZB_FINISH, kSheetFinishId},
    {PSWIZB_CANCEL, IDCANCEL},
};
} // namespace

PropertySheet::PropertySheet(Kind kind, std::wstring caption, UINT iconId)
    : m_kind(kind), m_caption(std::move(caption)), m_iconId(iconId)
{
}

PropertySheet::~PropertySheet()
{
    // The subclass holds a raw pointer to this object, so it must go if the window is still there.
    if (m_hwnd) ::RemoveWindowSubclass(m_hwnd, SheetProc, 0);
}

void PropertySheet::AddPage(PropertyPage& page)
{
    page.SetSheet(this);
    // Only the address is kept: the page must outlive the sheet's run. Pages appear in the order
    // they are added.
    m_pages.push_back(&page);
}

INT_PTR PropertySheet::DoModal(HWND parent)
{
    // The header points into this array, which stays alive because PropertySheetW returns only
    // after the modal sheet has closed.
    std::vector<PROPSHEETPAGEW> pages;
    for (PropertyPage* page : m_pages) pages.push_back(page->Describe());

    PROPSHEETHEADERW header{sizeof(header)};
    header.dwFlags = PSH_PROPSHEETPAGE;
    if (m_kind == Kind::Wizard) header.dwFlags |= PSH_WIZARD | PSH_AEROWIZARD;
    if (m_iconId) {
        header.dwFlags |= PSH_USEICONID;
        header.pszIcon = MAKEINTRESOURCEW(m_iconId);
    }
    header.hwndParent = parent;
    header.hInstance = Window::ProgramModule();
    header.pszCaption = m_caption.c_str();
    header.nPages = static_cast<UINT>(pages.size());
    header.ppsp = pages.data();
    return ::PropertySheetW(&header);
}

void PropertySheet::OnPageCreated(HWND sheet)
{
    // Every page reports its creation, but the subclass and the caption message are needed only
    // once per sheet window.
    if (m_hwnd == sheet) return;
    m_hwnd = sheet;
    ::SetWindowSubclass(sheet, SheetProc, 0, reinterpret_cast<DWORD_PTR>(this));
    // Wine leaves a wizard's title empty; finding the sheet by title needs it.
    ::PostMessageW(sheet, ButtonMessage(), kCaption, 0);
}

UINT PropertySheet::ButtonMessage()
{
    // A registered message number is unique by name, so it cannot clash with the sheet's own PSM_
    // messages. The static keeps it to one registration.
    static const UINT id = ::RegisterWindowMessageW(L"WinlibSheetButtonOp");
    return id;
}

void PropertySheet::SetWizardButtons(DWORD flags)
{
    ::PostMessageW(m_hwnd, PSM_SETWIZBUTTONS, 0, flags);
}

void PropertySheet::SetButtonText(DWORD button, const std::wstring& text)
{
    ::SendMessageW(m_hwnd, PSM_SETBUTTONTEXTW, button, reinterpret_cast<LPARAM>(text.c_str()));
    {
        // The caller may be on another thread than ApplyOp, which reads the same map.
        CAutoLock lock(m_lock);
        for (const ButtonId& b : kButtons)
            if (button & b.flag) m_texts[b.id] = text;
    }
    // The posted message carries only the button id; the caller's string may be gone by the time
    // it is handled.
    PostButtonOps(button, kText);
}

void PropertySheet::ShowWizardButtons(DWORD show, DWORD mask)
{
    ::PostMessageW(m_hwnd, PSM_SHOWWIZBUTTONS, show, mask);
    // Only buttons in the mask are touched. With mask PSWIZB_BACK | PSWIZB_NEXT (3) and show
    // PSWIZB_BACK (1), 3 & 1 shows Back and 3 & ~1 = 2 hides Next.
    PostButtonOps(mask & show, kShow);
    PostButtonOps(mask & ~show, kHide);
}

void PropertySheet::EnableWizardButtons(DWORD enable, DWORD mask)
{
    ::PostMessageW(m_hwnd, PSM_ENABLEWIZBUTTONS, enable, mask);
    // Split as in ShowWizardButtons: a mask bit missing from enable disables its button, and
    // buttons outside the mask keep their state.
    PostButtonOps(mask & enable, kEnable);
    PostButtonOps(mask & ~enable, kDisable);
}

void PropertySheet::SetActivePage(int index)
{
    ::SendMessageW(m_hwnd, PSM_SETCURSEL, index, 0);
}

void PropertySheet::PressButton(HWND sheet, int button)
{
    ::PostMessageW(sheet, PSM_PRESSBUTTON, button, 0);
    ::PostMessageW(sheet, WM_NULL, 0, 0);
}

void PropertySheet::PostButtonOps(DWORD mask, Op op)
{
    // Posted after the system's own message, so ApplyOp has the last word on the button's state.
    for (const ButtonId& b : kButtons)
        if (mask & b.flag) ::PostMessageW(m_hwnd, ButtonMessage(), op, b.id);
}

void PropertySheet::ApplyOp(Op op, int buttonId)
{
    HWND button = ::GetDlgItem(m_hwnd, buttonId);
    switch (op) {
    case kShow: ::ShowWindow(button, SW_SHOW); break;
    case kHide: ::ShowWindow(button, SW_HIDE); break;
    case kEnable: ::EnableWindow(button, TRUE); break;
    case kDisable: ::EnableWindow(button, FALSE); break;
    case kText: {
        std::wstring text;
        {
            // The text is copied out so that the lock is not held while SetWindowTextW sends its
            // message to the button.
            CAutoLock lock(m_lock);
            text = m_texts[buttonId];
        }
        ::SetWindowTextW(button, text.c_str());
        break;
    }
    case kCaption:
        // A title that is already there is left alone.
        if (::GetWindowTextLengthW(m_hwnd) == 0) ::SetWindowTextW(m_hwnd, m_caption.c_str());
        break;
    }
}

LRESULT CALLBACK PropertySheet::SheetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR ref)
{
    auto* self = reinterpret_cast<PropertySheet*>(ref);
    // Handled here and not passed on, as the number means nothing to the sheet's own procedure.
    if (msg == ButtonMessage()) {
        self->ApplyOp(static_cast<Op>(wParam), static_cast<int>(lParam));
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        ::RemoveWindowSubclass(hwnd, SheetProc, 0);
        // The window is going away; clearing the handle keeps the destructor from touching it. The
        // message still goes on to the default handling below.
        self->m_hwnd = nullptr;
    }
    return ::DefSubclassProc(hwnd, msg, wParam, lParam);
}
