// Loading the animated busy cursor from the program's resources.
#include "BusyCursor.h"

// Turns a cursor resource into a live cursor shown in a dialog's static control. Load builds the
// cursor and hands it to the control, Show toggles that control's visibility, and Reset destroys
// the cursor if it is still held.
bool BusyCursor::Load(HMODULE module, UINT resourceId, HWND dialog, int controlId)
{
    if (m_cursor) return true;
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"ANIMATED_CURSOR");
    if (!found) return false;
    DWORD size = ::SizeofResource(module, found);
    HGLOBAL loaded = ::LoadResource(module, found);
    auto* bits = static_cast<BYTE*>(loaded ? ::LockResource(loaded) : nullptr);
    if (!bits || size == 0) return false;
    HICON cursor = ::CreateIconFromResource(bits, size, FALSE, 0x00030000);
    if (!cursor) return false;
    // Stored only after the steps that return false, so a failed Load leaves the object empty and
    // can be tried again.
    m_cursor = cursor;
    m_control = ::GetDlgItem(dialog, controlId);
    ::SendMessageW(m_control, STM_SETIMAGE, IMAGE_CURSOR, reinterpret_cast<LPARAM>(m_cursor));
    return true;
}

void BusyCursor::Show(bool busy) const
{
    // Without a control, as before the first successful Load, this does nothing.
    if (m_control) ::ShowWindow(m_control, busy ? SW_SHOW : SW_HIDE);
}

void BusyCursor::Reset()
{
    if (m_cursor) ::DestroyCursor(m_cursor);
    m_cursor = nullptr;
}
