// regsvr32 runs for the tests.
#include "Regsvr32.h"

// Runs regsvr32 as a child process on the library whose path is built once from the running
// program's own folder, and turns its exit code into the result.
const std::wstring& CorvaneModule()
{
    static const std::wstring module = [] {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring p = path;
        return p.substr(0, p.find_last_of(L'\\') + 1) + L"Corvane.dll";
    }();
    return module;
}

DWORD Regsvr32(const std::wstring& switches)
{
    // CreateProcessW may write into the command line, so it needs a modifiable string; the quotes
    // keep a path with spaces in one argument.
    std::wstring command = L"regsvr32.exe /s " + switches + L" \"" + CorvaneModule() + L"\"";
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return ~0u;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = ~0u;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}
