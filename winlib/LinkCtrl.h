#pragma once
// A SysLink control; its text needs <a>...</a> for NM_CLICK to arrive.
#include "Window.h"

#include <string>

class LinkCtrl : public Window {
public:
    // Registers the SysLink class; call before a template with a link is created.
    static bool RegisterClass();
    void AttachItem(HWND dialog, int id) { Attach(::GetDlgItem(dialog, id)); }
    void SetText(const std::wstring& text) { ::SetWindowTextW(m_hwnd, text.c_str()); }
};
