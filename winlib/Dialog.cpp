// Dialog procedure thunk and the modal and modeless ways to run a dialog.
#include "Dialog.h"

// Runs a template dialog modally or modelessly and routes its messages to the object. The object's
// pointer travels as the creation parameter; DialogThunk binds it at WM_INITDIALOG and afterwards
// reads it back from the window's user data. DialogResult then dispatches each message and turns
// the handler's result into a dialog procedure's answer.
INT_PTR Dialog::DoModal(HWND parent)
{
    m_modal = true;
    return ::DialogBoxParamW(ProgramModule(), MAKEINTRESOURCEW(m_templateId), parent, DialogThunk,
                             reinterpret_cast<LPARAM>(this));
}

bool Dialog::CreateModeless(HWND parent)
{
    m_modal = false;
    return ::CreateDialogParamW(ProgramModule(), MAKEINTRESOURCEW(m_templateId), parent, DialogThunk,
                                reinterpret_cast<LPARAM>(this)) != nullptr;
}

void Dialog::EndDialog(INT_PTR result)
{
    // The modal loop ends only through ::EndDialog, while a modeless window has no such loop and
    // must be destroyed.
    if (m_modal)
        ::EndDialog(m_hwnd, result);
    else
        ::DestroyWindow(m_hwnd);
}

bool Dialog::OnCommand(WORD id, WORD code, HWND ctl)
{
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

LRESULT Dialog::DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The return value cannot say "not handled", since 0 is also a valid result; the flag tells
    // DialogResult.
    m_unhandled = true;
    return 0;
}

LRESULT Dialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) return OnInitDialog();
    return Window::OnMessage(msg, wParam, lParam);
}

INT_PTR Dialog::DialogResult(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCDESTROY) {
        // A self-deleting dialog is gone after this: touch no member.
        Dispatch(msg, wParam, lParam);
        return FALSE;
    }
    // Nested messages (a handler that sends) keep their own flag.
    bool outer = m_unhandled;
    m_unhandled = false;
    // Copied before the dispatch, because a handler may change m_hwnd.
    HWND hwnd = m_hwnd;
    LRESULT result = Dispatch(msg, wParam, lParam);
    bool unhandled = m_unhandled;
    m_unhandled = outer;
    if (unhandled) return FALSE;
    // The system takes these answers, such as a background brush, straight from the return value.
    // Other results go through DWLP_MSGRESULT, with TRUE meaning handled.
    switch (msg) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
        return static_cast<INT_PTR>(result);
    default:
        ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
}

INT_PTR CALLBACK Dialog::DialogThunk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) reinterpret_cast<Dialog*>(lParam)->Bind(hwnd);
    auto* self = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no object is bound yet.
    if (!self) return FALSE;
    return self->DialogResult(msg, wParam, lParam);
}
