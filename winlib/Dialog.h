#pragma once
// A dialog from a template of the program's module, modal or modeless.
#include "Window.h"

class Dialog : public Window {
public:
    explicit Dialog(UINT templateId) : m_templateId(templateId) {}

    INT_PTR DoModal(HWND parent = nullptr);
    bool CreateModeless(HWND parent = nullptr);
    // Ends a modal dialog with the result, or destroys a modeless one.
    void EndDialog(INT_PTR result);
    HWND GetItem(int id) const { return ::GetDlgItem(m_hwnd, id); }

protected:
    // Controls are bound by id here; TRUE lets the system set the focus.
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    bool OnCommand(WORD id, WORD code, HWND ctl) override;
    LRESULT DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The dialog procedure's answer for a message the object dispatched.
    INT_PTR DialogResult(UINT msg, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK DialogThunk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    UINT m_templateId;

private:
    bool m_modal = false;
    bool m_unhandled = false;
};
