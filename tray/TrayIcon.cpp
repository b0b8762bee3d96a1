// The notification-area icon: one record, replaced on every change of status.
#include "TrayIcon.h"

#include "Trace.h"
#include "TrayCommands.h"
#include "TrayMessages.h"

#include <cstddef>
#include <cwchar>

// Keeps one notification-area record and swaps it when the status maps to another icon id. Update
// deletes the old entry and has Add build and register a new one; Balloon modifies the entry in
// place. A nonzero cbSize marks the record as filled, and the methods here share it under m_lock.
static_assert(offsetof(NOTIFYICONDATAW, guidItem) == CTrayIcon::kRecordSize, "record size ends before the GUID");

namespace {

// {0A40CA9F-8DAE-4D78-9831-D61624E6CF14}
constexpr GUID kIconGuid = {0x0A40CA9F, 0x8DAE, 0x4D78, {0x98, 0x31, 0xD6, 0x16, 0x24, 0xE6, 0xCF, 0x14}};
constexpr UINT kIconFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_GUID;

// Cuts text that is too long instead of failing, with room left for the terminator: a limit of 63
// copies at most 63 characters.
template <size_t N>
void CopyBounded(wchar_t (&field)[N], const std::wstring& text, size_t maxChars)
{
    wcsncpy_s(field, N, text.c_str(), maxChars < N - 1 ? maxChars : N - 1);
}

} // namespace

CTrayIcon::CTrayIcon() : m_data{}
{
}

void CTrayIcon::SetIcons(HICON available, HICON connected, HICON unavailable)
{
    CAutoLock lock(m_lock);
    m_icons[0] = available;
    m_icons[1] = connected;
    m_icons[2] = unavailable;
}

UINT CTrayIcon::CurrentId() const
{
    CAutoLock lock(m_lock);
    return m_data.cbSize ? m_data.uID : 0;
}

bool CTrayIcon::Update(DWORD status, bool reAdd, const std::wstring& tip)
{
    UINT id = IconIdForStatus(status);
    CAutoLock lock(m_lock);
    // An unchanged id returns early, so a new tip alone is not shown. Statuses 0 and 1 both give
    // 101 and cause no swap.
    if (!reAdd && m_data.cbSize && m_data.uID == id) return true;
    // The delete needs the old id, so it must come before Add overwrites the record.
    if (m_data.cbSize) Shell_NotifyIconW(NIM_DELETE, &m_data);
    return Add(id, tip);
}

bool CTrayIcon::Add(UINT id, const std::wstring& tip)
{
    m_data = NOTIFYICONDATAW{};
    m_data.cbSize = kRecordSize;
    m_data.hWnd = m_window;
    m_data.uID = id;
    m_data.hIcon = m_icons[id == 151 ? 1 : id == 152 ? 2 : 0];
    m_data.uFlags = kIconFlags;
    m_data.uCallbackMessage = WM_TRAY_NOTIFY;
    m_data.guidItem = kIconGuid;
    m_data.uVersion = 4; // kept, never sent: the shell keeps the classic callback form
    CopyBounded(m_data.szTip, tip, 127);
    return Shell_NotifyIconW(NIM_ADD, &m_data) != FALSE;
}

bool CTrayIcon::Balloon(const std::wstring& text, const std::wstring& title)
{
    CAutoLock lock(m_lock);
    m_data.szInfo[0] = L'\0';
    m_data.szInfoTitle[0] = L'\0';
    TraceInfo(L"Displaying bubble logic\n");
    CopyBounded(m_data.szInfo, text, 255);
    CopyBounded(m_data.szInfoTitle, title, 63);
    m_data.dwInfoFlags = NIIF_INFO;
    m_data.uFlags |= NIF_INFO;
    // Without ES_CONTINUOUS this resets the display idle timer just once.
    SetThreadExecutionState(ES_DISPLAY_REQUIRED);
    return m_data.cbSize && Shell_NotifyIconW(NIM_MODIFY, &m_data) != FALSE;
}

void CTrayIcon::Remove()
{
    CAutoLock lock(m_lock);
    if (m_data.cbSize) Shell_NotifyIconW(NIM_DELETE, &m_data);
    // Makes CurrentId return 0, a second Remove do nothing and the next Update add the icon again.
    m_data.cbSize = 0;
}
