#pragma once
// A modal property sheet: an Aero wizard or an OK/Cancel/Apply sheet over pages of ours.
#include "CritSec.h"
#include "PropertyPage.h"
#include "SheetConstants.h"

#include <map>
#include <string>
#include <vector>

class PropertySheet {
public:
    enum class Kind { Wizard, Sheet };

    PropertySheet(Kind kind, std::wstring caption, UINT iconId = 0);
    ~PropertySheet();
    PropertySheet(const PropertySheet&) = delete;
    PropertySheet& operator=(const PropertySheet&) = delete;

    void AddPage(PropertyPage& page);
    // The sheet's result: positive after Finish or OK, 0 after Cancel, -1 on failure.
    INT_PTR DoModal(HWND parent = nullptr);
    HWND GetHwnd() const { return m_hwnd; }

    // Button changes go to the sheet messages and, posted after them, to the button windows
    // themselves (Wine ignores most of the sheet messages). PSWIZB_* flags.
    void SetWizardButtons(DWORD flags);
    void SetButtonText(DWORD button, const std::wstring& text);
    void ShowWizardButtons(DWORD show, DWORD mask);
    void EnableWizardButtons(DWORD enable, DWORD mask);
    void SetActivePage(int index);

    // Presses a button (PSBTN_*) from any thread; the posted WM_NULL lets the modal loop see the end.
    static void PressButton(HWND sheet, int button);

    // Called by a page of this sheet at its WM_INITDIALOG.
    void OnPageCreated(HWND sheet);

private:
    enum Op : WPARAM { kShow = 1, kHide, kEnable, kDisable, kText, kCaption };
    static LRESULT CALLBACK SheetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR self);
    static UINT ButtonMessage();
    void PostButtonOps(DWORD mask, Op op);
    void ApplyOp(Op op, int buttonId);

    Kind m_kind;
    std::wstring m_caption;
    UINT m_iconId;
    std::vector<PropertyPage*> m_pages;
    HWND m_hwnd = nullptr;
    CCritSec m_lock;
    std::map<int, std::wstring> m_texts;
};
