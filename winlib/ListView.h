#pragma once
// A list-view control in report or small-icon view; items carry an lParam.
#include "Window.h"

#include <string>

class ListView : public Window {
public:
    void AttachItem(HWND dialog, int id) { Attach(::GetDlgItem(dialog, id)); }

    void SetView(DWORD view) { ::SendMessageW(m_hwnd, LVM_SETVIEW, view, 0); }
    void SetExtendedStyle(DWORD style) { ::SendMessageW(m_hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, style, style); }
    int InsertColumn(int index, const std::wstring& text, int width);
    // The index of the new item, or -1.
    int InsertItem(int index, const std::wstring& text, LPARAM data = 0, int image = -1);
    bool SetItemText(int index, int subItem, const std::wstring& text);
    std::wstring GetItemText(int index, int subItem = 0) const;
    LPARAM GetItemData(int index) const;
    int GetItemCount() const { return static_cast<int>(::SendMessageW(m_hwnd, LVM_GETITEMCOUNT, 0, 0)); }
    bool DeleteAllItems() { return ::SendMessageW(m_hwnd, LVM_DELETEALLITEMS, 0, 0) != 0; }
    // The first selected item, or -1.
    int GetSelected() const;
    bool Select(int index);
};
