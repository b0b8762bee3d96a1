// Texts and pictures of the send wizard's pages: one bracket per load, no format read from outside.
#include "PageTexts.h"

#include "ResourceHandle.h"

// Gives the wizard's pages their strings, pictures and control texts. LoadTexts keeps one
// PageTexts object alive across its loads and returns copies that outlast it. The picture
// functions return the icon to the page, which must hold it while the control shows it.
std::vector<std::wstring> LoadTexts(std::initializer_list<UINT> ids)
{
    PageTexts bracket;
    std::vector<std::wstring> texts;
    for (UINT id : ids) texts.push_back(bracket.Load(id));
    return texts;
}

std::wstring FormatNumber(const std::wstring& format, uint64_t number)
{
    // The whole text is searched for %d before %u, and one match is replaced: "%d of %d" with 3
    // gives "3 of %d". Replacing by hand means the text is never run as a format.
    for (const wchar_t* conversion : {L"%d", L"%u"}) {
        size_t at = format.find(conversion);
        if (at != std::wstring::npos) return format.substr(0, at) + std::to_wstring(number) + format.substr(at + 2);
    }
    return format;
}

UniqueIcon ShowPicture(HWND dialog, int controlId, UINT iconId, int size)
{
    UniqueIcon icon(LoadPageIcon(GetInstanceHandle(), iconId, size));
    if (icon)
        SendDlgItemMessageW(dialog, controlId, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon.Get()));
    return icon;
}

UniqueIcon ShowBusyCursor(HWND dialog, int controlId)
{
    return UniqueIcon(CCmnPageSetup(kMistrelBusyCursorId).ShowAnimatedCursor(GetInstanceHandle(), dialog, controlId));
}

void ShowItems(HWND dialog, std::initializer_list<int> ids, bool show)
{
    for (int id : ids) ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE);
}

void SetItemText(HWND dialog, int id, const std::wstring& text)
{
    SetDlgItemTextW(dialog, id, text.c_str());
}

std::wstring GetItemText(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    // The extra character makes room for the terminating zero; the resize then cuts to the length
    // really copied.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(item, &text[0], static_cast<int>(text.size()))));
    return text;
}
