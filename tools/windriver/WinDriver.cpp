// windriver: drives windows of other processes from outside, as a user would, for tests and screenshots.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kFound = 0;
constexpr int kNotFound = 1;
constexpr int kUsage = 2;
constexpr int kFailed = 3;

ULONGLONG Number(const wchar_t* text)
{
    return std::wcstoull(text, nullptr, 0);
}

HWND HandleArg(const wchar_t* text)
{
    return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(Number(text)));
}

struct Query {
    std::wstring title, className;
    DWORD pid = 0;
    bool hasTitle = false, hasClass = false;
    bool visibleOnly = false;
};

struct Search {
    const Query* query;
    HWND found;
};

bool Matches(HWND hwnd, const Query& q)
{
    wchar_t text[512] = {};
    if (q.visibleOnly && !::IsWindowVisible(hwnd)) return false;
    if (q.hasTitle) {
        ::GetWindowTextW(hwnd, text, 512);
        if (q.title != text) return false;
    }
    if (q.hasClass) {
        ::GetClassNameW(hwnd, text, 512);
        if (q.className != text) return false;
    }
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    return q.pid == 0 || q.pid == pid;
}

BOOL CALLBACK EachTopLevel(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    if (!Matches(hwnd, *search->query)) return TRUE;
    search->found = hwnd;
    return FALSE;
}

// Polls the top-level windows until one matches or the deadline passes.
HWND WaitForWindow(const Query& q, DWORD waitMs)
{
    ULONGLONG deadline = ::GetTickCount64() + waitMs;
    for (;;) {
        Search search{&q, nullptr};
        ::EnumWindows(EachTopLevel, reinterpret_cast<LPARAM>(&search));
        if (search.found || ::GetTickCount64() >= deadline) return search.found;
        ::Sleep(20);
    }
}

int Find(int argc, wchar_t** argv)
{
    Query q;
    DWORD waitMs = 0;
    for (int i = 0; i + 1 < argc; i += 2) {
        std::wstring key = argv[i];
        if (key == L"--title") q.title = argv[i + 1], q.hasTitle = true;
        else if (key == L"--class") q.className = argv[i + 1], q.hasClass = true;
        else if (key == L"--pid") q.pid = static_cast<DWORD>(Number(argv[i + 1]));
        else if (key == L"--wait") waitMs = static_cast<DWORD>(Number(argv[i + 1]));
        else return kUsage;
    }
    HWND hwnd = WaitForWindow(q, waitMs);
    if (!hwnd) return kNotFound;
    std::printf("0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(hwnd)));
    return kFound;
}

int PostOrSend(int argc, wchar_t** argv, bool send)
{
    if (argc < 4) return kUsage;
    HWND hwnd = HandleArg(argv[0]);
    auto msg = static_cast<UINT>(Number(argv[1]));
    auto wParam = static_cast<WPARAM>(Number(argv[2]));
    auto lParam = static_cast<LPARAM>(Number(argv[3]));
    if (send) {
        DWORD_PTR result = 0;
        if (!::SendMessageTimeoutW(hwnd, msg, wParam, lParam, SMTO_ABORTIFHUNG, 10000, &result)) return kFailed;
        std::printf("%lld\n", static_cast<long long>(result));
        return kFound;
    }
    return ::PostMessageW(hwnd, msg, wParam, lParam) ? kFound : kFailed;
}

int ControlText(int argc, wchar_t** argv)
{
    if (argc < 2) return kUsage;
    HWND control = ::GetDlgItem(HandleArg(argv[0]), static_cast<int>(Number(argv[1])));
    if (!control) return kNotFound;
    std::vector<wchar_t> text(32768);
    ::SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                          SMTO_ABORTIFHUNG, 10000, nullptr);
    std::printf("%ls\n", text.data());
    return kFound;
}

// Sets the text of a control, as typing it would; the system carries the text across processes.
int SetControlText(int argc, wchar_t** argv)
{
    if (argc < 3) return kUsage;
    HWND control = ::GetDlgItem(HandleArg(argv[0]), static_cast<int>(Number(argv[1])));
    if (!control) return kNotFound;
    DWORD_PTR ok = 0;
    if (!::SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]), SMTO_ABORTIFHUNG, 10000,
                               &ok))
        return kFailed;
    return ok ? kFound : kFailed;
}

// Presses a property-sheet button; the posted WM_NULL lets the sheet's modal loop see its end.
int Press(int argc, wchar_t** argv)
{
    if (argc < 2) return kUsage;
    HWND sheet = HandleArg(argv[0]);
    if (!::PostMessageW(sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(Number(argv[1])), 0)) return kFailed;
    ::PostMessageW(sheet, WM_NULL, 0, 0);
    return kFound;
}

// Memory in the target process for a structure a message points to.
class RemoteBlock {
public:
    RemoteBlock(HWND owner, SIZE_T size)
    {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(owner, &pid);
        m_process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ, FALSE, pid);
        if (m_process) m_address = ::VirtualAllocEx(m_process, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    }
    ~RemoteBlock()
    {
        if (m_address) ::VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
        if (m_process) ::CloseHandle(m_process);
    }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;
    bool Write(const void* data, SIZE_T size, SIZE_T offset = 0)
    {
        return m_address && ::WriteProcessMemory(m_process, At(offset), data, size, nullptr);
    }
    bool Read(void* data, SIZE_T size, SIZE_T offset = 0) const
    {
        return m_address && ::ReadProcessMemory(m_process, At(offset), data, size, nullptr);
    }
    bool Read(SIZE_T offset, void* data, SIZE_T size)
    {
        return m_address && ::ReadProcessMemory(m_process, static_cast<BYTE*>(m_address) + offset, data, size, nullptr);
    }
    LPARAM Address() const { return reinterpret_cast<LPARAM>(m_address); }
    void* At(SIZE_T offset) const { return static_cast<BYTE*>(m_address) + offset; }

private:
    HANDLE m_process = nullptr;
    void* m_address = nullptr;
};

HWND ListArg(wchar_t** argv)
{
    return ::GetDlgItem(HandleArg(argv[0]), static_cast<int>(Number(argv[1])));
}

int ItemCount(HWND list)
{
    DWORD_PTR count = 0;
    ::SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 10000, &count);
    return static_cast<int>(count);
}

// An item's text without the blanks that pad it, read through memory of the list's process.
bool ItemText(HWND list, int index, std::wstring& text)
{
    constexpr int kChars = 260;
    RemoteBlock block(list, sizeof(LVITEMW) + kChars * sizeof(wchar_t));
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = static_cast<wchar_t*>(block.At(sizeof(LVITEMW)));
    item.cchTextMax = kChars;
    wchar_t buffer[kChars] = {};
    if (!block.Write(&item, sizeof(item)) || !block.Write(buffer, sizeof(buffer), sizeof(item))) return false;
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(list, LVM_GETITEMTEXTW, index, block.Address(), SMTO_ABORTIFHUNG, 10000, &length) ||
        !block.Read(buffer, sizeof(buffer), sizeof(item)))
        return false;
    buffer[kChars - 1] = 0;
    text = buffer;
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return true;
}

// The row showing exactly that text (padding aside), else -1.
int FindRow(HWND list, const std::wstring& wanted)
{
    std::wstring text;
    for (int i = 0, count = ItemCount(list); i < count; ++i)
        if (ItemText(list, i, text) && text == wanted) return i;
    return -1;
}

// Selects a row by index, or by its text with --text; as a click would, it also takes the focus.
int SelectItem(int argc, wchar_t** argv)
{
    if (argc < 3) return kUsage;
    HWND list = ListArg(argv);
    if (!list) return kNotFound;
    int index = static_cast<int>(Number(argv[2]));
    if (std::wstring(argv[2]) == L"--text") {
        if (argc < 4) return kUsage;
        index = FindRow(list, argv[3]);
        if (index < 0) return kNotFound;
    }
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    RemoteBlock block(list, sizeof(item));
    if (!block.Write(&item, sizeof(item))) return kFailed;
    DWORD_PTR ok = 0;
    ::SendMessageTimeoutW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), block.Address(), SMTO_ABORTIFHUNG,
                          10000, &ok);
    return ok ? kFound : kFailed;
}

// Clicks a dialog's button as a user would: BM_CLICK posted, so that the click runs in the
// dialog's own loop.
int Click(int argc, wchar_t** argv)
{
    if (argc < 2) return kUsage;
    HWND control = ::GetDlgItem(HandleArg(argv[0]), static_cast<int>(Number(argv[1])));
    if (!control) return kNotFound;
    return ::PostMessageW(control, BM_CLICK, 0, 0) ? kFound : kFailed;
}

// Writes text as UTF-8, so that names beyond ASCII reach the scripts whole.
void PrintUtf8(const std::wstring& text)
{
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? bytes : 0, '\0');
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], bytes, nullptr, nullptr);
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// The text of one cell of a list view in another process.
bool CellText(HWND list, RemoteBlock& block, int row, int column, std::wstring& text)
{
    constexpr int kChars = 1024;
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = kChars;
    item.pszText = reinterpret_cast<wchar_t*>(block.Address() + sizeof(item));
    if (!block.Write(&item, sizeof(item))) return false;
    DWORD_PTR chars = 0;
    if (!::SendMessageTimeoutW(list, LVM_GETITEMTEXTW, row, block.Address(), SMTO_ABORTIFHUNG, 10000, &chars))
        return false;
    std::vector<wchar_t> buffer(kChars + 1, L'\0');
    if (!block.Read(buffer.data(), kChars * sizeof(wchar_t), sizeof(item))) return false;
    text.assign(buffer.data(), std::min<size_t>(chars, kChars));
    while (!text.empty() && text.back() == L' ') text.pop_back(); // the padding of shown names
    return true;
}

// Prints the rows of a list view: its cells separated by tabs, one row a line.
int ListRows(int argc, wchar_t** argv)
{
    if (argc < 2) return kUsage;
    HWND list = ::GetDlgItem(HandleArg(argv[0]), static_cast<int>(Number(argv[1])));
    if (!list) return kNotFound;
    DWORD_PTR rows = 0, columns = 0;
    if (!::SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 10000, &rows)) return kFailed;
    DWORD_PTR header = 0;
    ::SendMessageTimeoutW(list, LVM_GETHEADER, 0, 0, SMTO_ABORTIFHUNG, 10000, &header);
    if (header)
        ::SendMessageTimeoutW(reinterpret_cast<HWND>(header), HDM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 10000, &columns);
    if ((LONG_PTR)columns < 1) columns = 1;
    RemoteBlock block(list, sizeof(LVITEMW) + 1024 * sizeof(wchar_t));
    for (int row = 0; row < (int)rows; ++row) {
        std::wstring line;
        for (int column = 0; column < (int)columns; ++column) {
            std::wstring cell;
            if (!CellText(list, block, row, column, cell)) return kFailed;
            line += (column ? L"\t" : L"") + cell;
        }
        PrintUtf8(line + L"\n");
    }
    return kFound;
}

// Lists the items of the open popup menu: id, flags and text, one a line.
int Menu(int argc, wchar_t** argv)
{
    Query q;
    q.className = L"#32768";
    q.hasClass = true;
    q.visibleOnly = true;
    HWND popup = WaitForWindow(q, argc > 0 ? static_cast<DWORD>(Number(argv[0])) : 0);
    if (!popup) return kNotFound;
    auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
    int count = ::GetMenuItemCount(menu);
    if (count < 0) return kFailed;
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{sizeof(info)};
        info.fMask = MIIM_ID | MIIM_STATE | MIIM_STRING | MIIM_FTYPE;
        info.dwTypeData = text;
        info.cch = 256;
        if (!::GetMenuItemInfoW(menu, i, TRUE, &info)) continue;
        std::printf("%u\t%s%s%s%s\t%ls\n", info.wID, (info.fType & MFT_SEPARATOR) ? "separator " : "",
                    (info.fState & MFS_CHECKED) ? "checked " : "", (info.fState & MFS_GRAYED) ? "grey " : "",
                    (info.fState & MFS_DEFAULT) ? "default " : "", text);
    }
    return kFound;
}

bool SaveBitmap(HDC dc, HBITMAP bitmap, int width, int height, const wchar_t* path)
{
    BITMAPINFOHEADER header{sizeof(header), width, height, 1, 24, BI_RGB};
    DWORD stride = ((width * 3 + 3) & ~3u);
    std::vector<BYTE> pixels(static_cast<size_t>(stride) * height);
    if (!::GetDIBits(dc, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
                     DIB_RGB_COLORS))
        return false;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = _wfopen(path, L"wb");
    if (!out) return false;
    bool ok = std::fwrite(&file, sizeof(file), 1, out) == 1 && std::fwrite(&header, sizeof(header), 1, out) == 1 &&
              std::fwrite(pixels.data(), pixels.size(), 1, out) == 1;
    return std::fclose(out) == 0 && ok;
}

// Saves a window as a 24-bit .bmp; the screens script converts it to PNG.
int Capture(int argc, wchar_t** argv)
{
    if (argc < 2) return kUsage;
    HWND hwnd = HandleArg(argv[0]);
    RECT rect{};
    if (!::GetWindowRect(hwnd, &rect)) return kNotFound;
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return kFailed;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    // What a person sees: the screen under the window, after its pending paint (Wine's PrintWindow
    // gives a black picture).
    ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    ::SelectObject(memory, old);
    bool saved = SaveBitmap(memory, bitmap, width, height, argv[1]);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return saved ? kFound : kFailed;
}

// Keeps the prefix's desktop up for as long as this runs (it is ended with its wineserver).
// Wine closes the desktop a moment after the last program that used it has ended, and
// programs that start while it comes up anew can meet it half made (X errors, hung windows).
// Says "ready" once the desktop's own process answers it.
int HoldDesktop(int argc, wchar_t** argv)
{
    HWND desktop = ::GetDesktopWindow();
    for (int i = 0; i < 1200; ++i) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(desktop, &owner);
        DWORD_PTR result = 0;
        if (owner && owner != ::GetCurrentProcessId() &&
            ::SendMessageTimeoutW(desktop, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result)) {
            std::puts("ready");
            std::fflush(stdout);
            for (;;) ::Sleep(INFINITE);
        }
        ::Sleep(100);
    }
    return kFailed;
}

struct Verb {
    const wchar_t* name;
    int (*run)(int argc, wchar_t** argv);
};

const Verb kVerbs[] = {
    {L"find", Find},
    {L"post", [](int argc, wchar_t** argv) { return PostOrSend(argc, argv, false); }},
    {L"send", [](int argc, wchar_t** argv) { return PostOrSend(argc, argv, true); }},
    {L"text", ControlText},
    {L"settext", SetControlText},
    {L"press", Press},
    {L"select", SelectItem},
    {L"rows", ListRows},
    {L"click", Click},
    {L"menu", Menu},
    {L"capture", Capture},
    {L"desktop", HoldDesktop},
};

void Usage()
{
    std::fputs("usage: windriver find [--title T] [--class C] [--pid N] [--wait MS]\n"
               "       windriver post|send HWND MSG WPARAM LPARAM\n"
               "       windriver text HWND ID\n"
               "       windriver settext HWND ID TEXT\n"
               "       windriver press SHEET PSBTN\n"
               "       windriver select HWND LISTID INDEX | --text TEXT\n"
               "       windriver rows HWND LISTID   (cells by tabs, one row a line, UTF-8)\n"
               "       windriver click HWND ID\n"
               "       windriver menu [WAITMS]\n"
               "       windriver capture HWND FILE.bmp\n"
               "       windriver desktop   (holds the desktop up; says ready)\n"
               "exit: 0 done/found, 1 not found, 2 usage, 3 failed\n",
               stderr);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Plain line ends for the scripts that read the output on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc >= 2)
        for (const Verb& verb : kVerbs)
            if (std::wstring(argv[1]) == verb.name) {
                int result = verb.run(argc - 2, argv + 2);
                if (result == kUsage) Usage();
                return result;
            }
    Usage();
    return kUsage;
}
