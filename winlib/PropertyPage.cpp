// Mapping of the sheet's notifications to the page's handlers.
#include "PropertyPage.h"

#include "PropertySheet.h"

// Describes a page to the system and turns the sheet's notifications into handler calls. Describe
// stores the object's pointer in the page description; PageThunk recovers it at WM_INITDIALOG,
// binds the window and tells the sheet, then later messages take the ordinary dialog route.
// Handler results travel back through DialogResult.
PROPSHEETPAGEW PropertyPage::Describe()
{
    PROPSHEETPAGEW page{sizeof(page)};
    page.hInstance = ProgramModule();
    page.pszTemplate = MAKEINTRESOURCEW(m_templateId);
    page.pfnDlgProc = PageThunk;
    page.lParam = reinterpret_cast<LPARAM>(this);
    if (!m_headerTitle.empty()) {
        page.dwFlags |= PSP_USEHEADERTITLE;
        // Points into this object's string, so the title must not change while the description is
        // in use.
        page.pszHeaderTitle = m_headerTitle.c_str();
    }
    return page;
}

INT_PTR CALLBACK PropertyPage::PageThunk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) {
        // The page's object rides in the lParam of its description.
        auto* self = reinterpret_cast<PropertyPage*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
        self->Bind(hwnd);
        self->m_wasCreated = true;
        if (self->m_sheet) self->m_sheet->OnPageCreated(::GetParent(hwnd));
        return self->DialogResult(msg, wParam, lParam);
    }
    return DialogThunk(hwnd, msg, wParam, lParam);
}

LRESULT PropertyPage::OnNotify(int id, NMHDR* hdr)
{
    // Notifications from the page's own controls have another sender and go to the base class.
    if (hdr->hwndFrom == GetSheetHwnd())
        return OnSheetNotify(hdr->code);
    return Dialog::OnNotify(id, hdr);
}

LRESULT PropertyPage::OnSheetNotify(UINT code)
{
    switch (code) {
    // The sheet reads a nonzero answer as a refusal, so the bool handlers are inverted:
    // OnQueryCancel returning false becomes TRUE, and the sheet stays open.
    case PSN_SETACTIVE: return OnSetActive() ? 0 : -1;
    case PSN_KILLACTIVE: return OnKillActive() ? FALSE : TRUE;
    case PSN_WIZNEXT: return OnWizardNext();
    case PSN_WIZBACK: return OnWizardBack();
    case PSN_WIZFINISH: return OnWizardFinish() ? FALSE : TRUE;
    case PSN_APPLY: return OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
    case PSN_QUERYCANCEL: return OnQueryCancel() ? FALSE : TRUE;
    case PSN_RESET: OnCancel(); return 0;
    // Marks the notification unhandled, so DialogResult answers FALSE.
    default: return DefaultProc(WM_NOTIFY, 0, 0);
    }
}
