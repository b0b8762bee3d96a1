// One-argument formats and control texts of the receive pages.
#include "RecvText.h"

#include <vector>

namespace {

// Replaces the first conversion (%s or %d) by the text; "%%" stays one "%". The format is
// never handed to printf, so a format from the library cannot read beyond the argument.
std::wstring Substitute(const std::wstring& format, const std::wstring& text)
{
    if (format.empty()) return text;
    std::wstring out;
    bool done = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        wchar_t next = format[++i];
        if (next == L'%') out += L'%';
        else if (!done && (next == L's' || next == L'd' || next == L'u')) {
            out += text;
            done = true;
        }
    }
    return out;
}

} // namespace

std::wstring FormatText(const std::wstring& format, const std::wstring& argument)
{
    return Substitute(format, argument);
}

std::wstring FormatNumber(const std::wstring& format, DWORD number)
{
    return Substitute(format, std::to_wstring(number));
}

std::wstring ControlText(HWND dialog, int id)
{
    HWND control = ::GetDlgItem(dialog, id);
    int length = ::GetWindowTextLengthW(control);
    if (length <= 0) return {};
    std::vector<wchar_t> buffer(length + 1);
    int got = ::GetWindowTextW(control, buffer.data(), length + 1);
    return std::wstring(buffer.data(), got > 0 ? got : 0);
}
