/*
 * Implements the loader tests' view of the process: where the program lies, which library is
 * loaded and which trace lines were written. OwnModuleFolder builds a temporary folder, loads a
 * module from it and makes that the instance handle, then undoes this in reverse when destroyed.
 * The TobrinthTest fixture sets the instance handle to the test program before and after each
 * test.
 */
#include "TobrinthTestSupport.h"
#include "TracesOn.h"
#include "RegistryPaths.h"

#include "ResourceHandle.h"
#include "Trace.h"

#include <atomic>

std::wstring ExeFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

std::wstring LoadedLibraryPath()
{
    // This lookup takes no reference, so asking does not keep the library loaded.
    HMODULE module = GetModuleHandleW(L"Tobrinth.dll");
    if (!module) return std::wstring();
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

size_t CountLines(const DebugCapture& capture, const std::wstring& line)
{
    size_t n = 0;
    for (const auto& l : capture.Lines())
        if (l == line) ++n;
    return n;
}

OwnModuleFolder::OwnModuleFolder(Contents contents)
{
    static std::atomic<int> serial{0};
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id separates test programs running side by side, and the serial separates
    // objects within one of them.
    m_path = std::wstring(temp) + L"tobrinth-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(++serial) + L"\\";
    CreateDirectoryW(m_path.c_str(), nullptr);
    // Any loadable module will do; a copy of the library under another name is at hand.
    Copy(L"Tobrinth.dll", L"Own.dll");
    m_own = LoadLibraryW((m_path + L"Own.dll").c_str());
    EXPECT_NE(nullptr, m_own);
    SetInstanceHandle(m_own);
    if (contents != OwnModuleOnly) Copy(L"Tobrinth.dll", L"Tobrinth.dll");
    if (contents != WithLibraryAndLanguageFile) return;
    CreateDirectoryW((m_path + L"en-US").c_str(), nullptr);
    Copy(L"en-US\\Tobrinth.dll.mui", L"en-US\\Tobrinth.dll.mui");
}

OwnModuleFolder::~OwnModuleFolder()
{
    // The handle moves away before the module is freed, so it does not point at an unloaded
    // module.
    SetInstanceHandle(GetModuleHandleW(nullptr));
    // Windows does not delete a file that is mapped as a loaded module, so the release precedes
    // the deletions. The folders go last, inner before outer, because RemoveDirectoryW takes only
    // empty ones.
    if (m_own) FreeLibrary(m_own);
    for (const wchar_t* file : {L"Tobrinth.dll", L"Own.dll", L"en-US\\Tobrinth.dll.mui"})
        DeleteFileW((m_path + file).c_str());
    RemoveDirectoryW((m_path + L"en-US").c_str());
    RemoveDirectoryW(m_path.c_str());
}

void OwnModuleFolder::Copy(const wchar_t* from, const wchar_t* to) const
{
    EXPECT_TRUE(CopyFileW((ExeFolder() + from).c_str(), (m_path + to).c_str(), FALSE)) << from;
}

void TobrinthTest::SetUp()
{
    RegistryTest::SetUp();
    TracesOn();
    SetInstanceHandle(GetModuleHandleW(nullptr));
}

void TobrinthTest::TearDown()
{
    SetInstanceHandle(GetModuleHandleW(nullptr));
    RegistryTest::TearDown();
    // Read after the base class has finished with the registry, so that the process-wide flag does
    // not keep this test's value.
    ReadProcessTraceFlag();
}
