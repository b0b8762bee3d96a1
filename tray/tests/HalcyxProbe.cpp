// halcyxprobe: prints what a running Halcyx shows (window, icon, status) and stops it.
//   halcyxprobe show [WAITMS [ICON]]   exit 0 when window and icon (that icon, if given) are there
//   halcyxprobe stop [WAITMS]   WM_CLOSE, then waits for the process; exit 0 when it ended
#include "HalcyxProbe.h"

#include <cstdio>
#include <cwchar>

namespace {

int Show(DWORD waitMs, UINT want)
{
    HWND window = WaitForHalcyxWindow(waitMs);
    if (!window) {
        std::printf("halcyx: no window titled CHalcyxMainWindow\n");
        return 1;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    UINT icon = WaitForTrayIcon(window, waitMs, want);
    std::printf("halcyx: window 0x%llx of process %lu, %s\n", (unsigned long long)(ULONG_PTR)window, pid,
                IsWindowVisible(window) ? "visible" : "hidden");
    std::printf("halcyx: tray icon %u, status %ls\n", icon, StatusOfIcon(icon));
    return icon && (!want || icon == want) ? 0 : 1;
}

int Stop(DWORD waitMs)
{
    HWND window = FindWindowW(nullptr, L"CHalcyxMainWindow");
    if (!window) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    PostMessageW(window, WM_CLOSE, 0, 0);
    bool ended = process && WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0;
    DWORD code = 0;
    if (ended) GetExitCodeProcess(process, &code);
    if (process) CloseHandle(process);
    if (ended)
        std::printf("halcyx: stopped cleanly (exit code %lu), icon %s\n", code, ShownTrayIcon(window) ? "left" : "gone");
    else
        std::printf("halcyx: did not stop within %lu ms\n", waitMs);
    return ended && code == 0 ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    DWORD waitMs = argc > 2 ? (DWORD)wcstoul(argv[2], nullptr, 10) : 30000;
    if (argc > 1 && wcscmp(argv[1], L"show") == 0) return Show(waitMs, argc > 3 ? (UINT)wcstoul(argv[3], nullptr, 10) : 0);
    if (argc > 1 && wcscmp(argv[1], L"stop") == 0) return Stop(waitMs);
    std::fputs("usage: halcyxprobe show [WAITMS [ICON]] | stop [WAITMS]\n", stderr);
    return 2;
}
