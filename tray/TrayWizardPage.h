#pragma once
// What the tray's wizard pages share on top of the page habits: the context, the help link,
// the page icon and the sheet's button calls.
#include "CmnPageSetup.h"
#include "Handle.h"
#include "PropertyPage.h"
#include "PropertySheet.h"

#include <string>

class CTrayWizardPage : public PropertyPage {
public:
    CTrayWizardPage(UINT templateId, WizardPageContext* context, UINT headerId);
    // A header that is a format filled with one value (the device name).
    CTrayWizardPage(UINT templateId, WizardPageContext* context, UINT headerId, const std::wstring& value);
    PROPSHEETPAGEW Describe() override;
    WizardPageContext* Context() const { return m_context; }

protected:
    // The page's help link gets its font here; call from OnInitDialog.
    void AttachLink(int linkId) { m_link.Attach(m_hwnd, linkId); }
    // NM_CLICK on the link; the help box unless a page opens something else.
    virtual void OnLinkClick() { m_link.ShowHelp(m_context); }
    LRESULT OnNotify(int id, NMHDR* hdr) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    void SetText(int id, const std::wstring& text) { ::SetDlgItemTextW(m_hwnd, id, text.c_str()); }
    std::wstring GetText(int id) const;
    void Show(int id, bool show) { ::ShowWindow(GetItem(id), show ? SW_SHOW : SW_HIDE); }
    void SetIcon(int id, HICON icon) { ::SendDlgItemMessageW(m_hwnd, id, STM_SETIMAGE, IMAGE_ICON, (LPARAM)icon); }
    // Posted to the sheet, so the press runs after the current handler.
    void PressButton(int button) { PropertySheet::PressButton(GetSheetHwnd(), button); }
    void SwitchToFailurePage() { if (GetSheet()) GetSheet()->SetActivePage(2); }
    // Shows the sheet on top of everything: the first page does it when the sheet comes up.
    void BringSheetForward();
    // The info traces of the page's and the picture's screen rectangles.
    void LogRectangles(int pictureId);
    // A result page's buttons: only the relabelled Cancel closes, Next is hidden.
    void SetClosingCancel(const std::wstring& close);
    // A page picture of the program module into a picture static; the page keeps it.
    void SetPicture(UniqueIcon& icon, int id, UINT iconId, int size);
    // The success pages' link: the main window opens the device folder.
    void OpenDeviceFolder() const;

private:
    WizardPageContext* m_context;
    PageHelpLink m_link;
};

// The owner window's posts of the pages (nothing without a context or an owner).
void PostToOwner(const WizardPageContext* context, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// A request's peer name up to its first backslash.
std::wstring RequestDeviceName(const WCHAR* peerName);
