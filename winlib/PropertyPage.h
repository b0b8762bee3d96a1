#pragma once
// One page of a property sheet or wizard; the sheet's notifications reach typed handlers.
#include "Dialog.h"
#include "SheetConstants.h"

#include <string>

class PropertySheet;

class PropertyPage : public Dialog {
public:
    // OnWizardNext / OnWizardBack: go on to the neighbouring page.
    static constexpr LRESULT kGoOn = 0;
    // OnWizardNext / OnWizardBack: keep the current page.
    static constexpr LRESULT kStay = -1;

    explicit PropertyPage(UINT templateId) : Dialog(templateId) {}

    // The page description the sheet hands to the system.
    virtual PROPSHEETPAGEW Describe();
    void SetHeaderTitle(std::wstring title) { m_headerTitle = std::move(title); }
    void SetSheet(PropertySheet* sheet) { m_sheet = sheet; }
    PropertySheet* GetSheet() const { return m_sheet; }
    HWND GetSheetHwnd() const { return m_hwnd ? ::GetParent(m_hwnd) : nullptr; }
    bool WasCreated() const { return m_wasCreated; }

protected:
    // True activates the page.
    virtual bool OnSetActive() { return true; }
    // False keeps the page (its data is not valid).
    virtual bool OnKillActive() { return true; }
    // kGoOn, kStay, or the template id of the page to go to.
    virtual LRESULT OnWizardNext() { return kGoOn; }
    virtual LRESULT OnWizardBack() { return kGoOn; }
    // False keeps the wizard open.
    virtual bool OnWizardFinish() { return true; }
    // False keeps the sheet open on this page.
    virtual bool OnApply() { return true; }
    // False refuses the cancel.
    virtual bool OnQueryCancel() { return true; }
    // The sheet was cancelled; every page that was created hears it.
    void OnCancel() override {}
    void OnOK() override {}

    bool OnCommand(WORD id, WORD code, HWND ctl) override { return false; }
    LRESULT OnNotify(int id, NMHDR* hdr) override;

private:
    static INT_PTR CALLBACK PageThunk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnSheetNotify(UINT code);

    PropertySheet* m_sheet = nullptr;
    std::wstring m_headerTitle;
    bool m_wasCreated = false;
};
