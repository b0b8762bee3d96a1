// Texts and pictures of the send wizard's pages: one bracket per load, no format read from outside.
#include "PageTexts.h"

#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"

namespace {

// Replaces the first conversion that starts with one of the given letters after '%' (with an
// optional 'l'); the format itself comes from the resource library.
std::wstring ReplaceConversion(const std::wstring& format, const wchar_t* letters, const std::wstring& value)
{
    for (size_t at = format.find(L'%'); at != std::wstring::npos; at = format.find(L'%', at + 1)) {
        size_t letter = at + 1;
        if (letter < format.size() && format[letter] == L'l') ++letter;
        if (letter < format.size() && wcschr(letters, format[letter]))
            return format.substr(0, at) + value + format.substr(letter + 1);
    }
    return format;
}

} // namespace

std::vector<std::wstring> LoadTexts(std::initializer_list<UINT> ids)
{
    TobrinthWrapper bracket;
    std::vector<std::wstring> texts;
    for (UINT id : ids) texts.push_back(LoadStr(id));
    return texts;
}

std::wstring FormatText(const std::wstring& format, const std::wstring& text)
{
    return ReplaceConversion(format, L"s", text);
}

std::wstring FormatNumber(const std::wstring& format, uint64_t number)
{
    return ReplaceConversion(format, L"du", std::to_wstring(number));
}

void ShowHelpBox(HWND owner)
{
    std::vector<std::wstring> texts = LoadTexts({IDS_APP_TITLE, IDS_HELP_TEXT});
    MessageBoxW(owner, texts[1].c_str(), texts[0].c_str(), MB_ICONEXCLAMATION);
}

UniqueGdiObject UnderlineFont(HWND control)
{
    auto current = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW font{};
    if (!GetObjectW(current ? static_cast<HGDIOBJ>(current) : GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font))
        return UniqueGdiObject();
    font.lfUnderline = TRUE;
    UniqueGdiObject underlined(CreateFontIndirectW(&font));
    if (underlined) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(underlined.Get()), TRUE);
    return underlined;
}

UniqueIcon ShowPicture(HWND dialog, int controlId, UINT iconId, int size)
{
    UniqueIcon icon(static_cast<HICON>(
        LoadImageW(GetInstanceHandle(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, size, size, LR_VGACOLOR)));
    if (icon)
        SendDlgItemMessageW(dialog, controlId, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon.Get()));
    return icon;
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
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(item, &text[0], static_cast<int>(text.size()))));
    return text;
}
