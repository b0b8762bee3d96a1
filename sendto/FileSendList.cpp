// Columns and rows of the sent-file list.
#include "FileSendList.h"

#include "PageTexts.h"
#include "TobrinthIds.h"

#include <cwchar>

// Turns byte counts into size text and builds the two-column list of sent files; SetupColumns has
// to come before AddFileRow, which puts that text into column 1.
std::wstring FileSizeText(uint64_t size)
{
    if (size == 0) return std::wstring();
    wchar_t text[64];
    // Bytes are divided by 1024, so 1536 becomes "1.5  KB"; a longer text would be cut to fit, not
    // overflow.
    _snwprintf_s(text, _countof(text), _TRUNCATE, L"%.1f  KB", static_cast<double>(size) / 1024.0);
    return text;
}

void CFileSendList::SetupColumns()
{
    // Both pages call this on every activation: columns once only.
    HWND header = reinterpret_cast<HWND>(SendMessageW(m_hwnd, LVM_GETHEADER, 0, 0));
    if (header && SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) > 0) return;
    std::vector<std::wstring> titles = LoadTexts({IDS_COLUMN_FILE_NAME, IDS_COLUMN_SIZE});
    InsertColumn(0, titles[0], 200);
    InsertColumn(1, titles[1], 100);
}

void CFileSendList::AddFileRow(const std::wstring& name, uint64_t size)
{
    // Inserting at index 0 pushes older rows down, and a negative result means there is no row to
    // fill.
    int row = InsertItem(0, name);
    if (row >= 0) SetItemText(row, 1, FileSizeText(size));
}
