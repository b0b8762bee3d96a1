// Screen grabs of one window into a BMP file.
#include "ScreenPicture.h"

namespace {

// Copies a rectangle of the screen into a 24-bit BMP under the folder that SCREENS_DIR names. The
// window overload brings the window forward, repaints it and passes its rectangle to the other
// one, which waits, copies and writes. Both count an unset folder as success, so callers need no
// check of their own.
bool WriteAll(HANDLE file, const void* data, DWORD size)
{
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

std::wstring PicturesFolder()
{
    wchar_t dir[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(L"SCREENS_DIR", dir, MAX_PATH);
    // For a value that does not fit, the call returns the size it needs, so a path of MAX_PATH or
    // more counts as unset.
    return n > 0 && n < MAX_PATH ? dir : L"";
}

} // namespace

bool SaveScreenPicture(HWND window, const std::wstring& name)
{
    if (PicturesFolder().empty()) return true;
    SetForegroundWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT r;
    return GetWindowRect(window, &r) && SaveScreenPicture(r, name);
}

bool SaveScreenPicture(const RECT& r, const std::wstring& name)
{
    std::wstring dir = PicturesFolder();
    if (dir.empty()) return true;
    // Only for the picture: let the windows finish painting, those of this thread too (their
    // paint reaches the screen while the thread handles its messages).
    for (DWORD start = GetTickCount(); GetTickCount() - start < 300;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // Sleeps until a message comes or 20 ms pass, so the 300 ms wait does not spin.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    // A positive height makes the rows run bottom up, the order BMP files use, so the bits can be
    // written as they are.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bitmap != nullptr;
    if (ok) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != FALSE;
        SelectObject(memory, old);
        // GDI may still hold the copy in its batch; flush it before the bits are read directly.
        GdiFlush();
    }
    if (ok) {
        // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels and a
        // row of 16.
        DWORD size = DWORD(((width * 3 + 3) & ~3) * height);
        DWORD offset = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        BITMAPFILEHEADER file = {0x4D42, offset + size, 0, 0, offset};
        std::wstring path = dir + L"\\" + name + L".bmp";
        HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ok = out != INVALID_HANDLE_VALUE && WriteAll(out, &file, sizeof(file)) &&
             WriteAll(out, &info.bmiHeader, sizeof(BITMAPINFOHEADER)) && WriteAll(out, bits, size);
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}
