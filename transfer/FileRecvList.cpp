// Columns and rows of the received-files list.
#include "FileRecvList.h"

#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"

#include <cwchar>

void CFileRecvList::InsertColumns()
{
    std::wstring name, size;
    {
        // Lives just for the two loads; the columns are inserted from the copied strings.
        TobrinthWrapper texts;
        name = LoadStr(IDS_COLUMN_FILE_NAME);
        size = LoadStr(IDS_COLUMN_SIZE);
    }
    InsertColumn(0, name, 200);
    InsertColumn(1, size, 100);
}

std::wstring CFileRecvList::SizeText(uint64_t size)
{
    if (size == 0) return {};
    wchar_t text[64];
    // One decimal, so a single byte shows as "0.0 KB".
    _snwprintf_s(text, _countof(text), _TRUNCATE, L"%.1f", static_cast<double>(size) / 1024.0);
    return std::wstring(text) + L" KB";
}

void CFileRecvList::AddFileRow(const std::wstring& name, uint64_t size)
{
    // Row 0 puts the newest file on top. A negative row means the insertion failed, leaving no row
    // for the size.
    int row = InsertItem(0, name);
    if (row >= 0) SetItemText(row, 1, SizeText(size));
}
