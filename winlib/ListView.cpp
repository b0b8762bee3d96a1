// List-view columns, items and selection.
#include "ListView.h"

#include <vector>

// Edits and queries a list-view control by filling a column or item structure and sending it with
// a message. Sends are synchronous, so the text pointers need to last only for the call. Rows and
// columns are zero-based, and sub-item 0 is the item's own text.
int ListView::InsertColumn(int index, const std::wstring& text, int width)
{
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(text.c_str());
    column.cx = width;
    column.iSubItem = index;
    return static_cast<int>(::SendMessageW(m_hwnd, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column)));
}

int ListView::InsertItem(int index, const std::wstring& text, LPARAM data, int image)
{
    LVITEMW item{};
    // The image flag is set only for an index of 0 or more; with the default -1 the iImage value
    // is ignored.
    item.mask = LVIF_TEXT | LVIF_PARAM | (image >= 0 ? LVIF_IMAGE : 0);
    item.iItem = index;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    item.lParam = data;
    item.iImage = image;
    return static_cast<int>(::SendMessageW(m_hwnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

bool ListView::SetItemText(int index, int subItem, const std::wstring& text)
{
    LVITEMW item{};
    item.iSubItem = subItem;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    // This message takes the row in wParam and needs no mask, so iItem stays unset.
    return ::SendMessageW(m_hwnd, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&item)) != 0;
}

std::wstring ListView::GetItemText(int index, int subItem) const
{
    // The control copies at most the buffer's size: grow until the text fits.
    for (size_t size = 256; size <= 65536; size *= 4) {
        std::vector<wchar_t> buffer(size);
        LVITEMW item{};
        item.iSubItem = subItem;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(size);
        auto length = static_cast<size_t>(
            ::SendMessageW(m_hwnd, LVM_GETITEMTEXTW, index, reinterpret_cast<LPARAM>(&item)));
        // A text that fills the buffer may have been cut. With size 256, a length of 254 is
        // accepted, while 255 gives 256 < 256, false, and the next try uses 1024.
        if (length + 1 < size) return std::wstring(buffer.data(), length);
    }
    // Reached when even 65536 characters were not enough, so texts of 65535 characters or more
    // come back empty.
    return {};
}

LPARAM ListView::GetItemData(int index) const
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    // A failed read gives 0, which looks the same as an item stored with data 0.
    if (!::SendMessageW(m_hwnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
    return item.lParam;
}

int ListView::GetSelected() const
{
    // Starting at -1 puts the search before the first row, so row 0 is included.
    return static_cast<int>(::SendMessageW(m_hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

bool ListView::Select(int index)
{
    LVITEMW item{};
    // The mask limits the change to these two bits. Other rows are not deselected here, so a
    // multiple-selection list can keep them selected.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    return ::SendMessageW(m_hwnd, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&item)) != 0;
}
