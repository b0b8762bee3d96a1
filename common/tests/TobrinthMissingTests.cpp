// The loader in a program that has no resource library beside it; a copy lies in lib\.
#include "TobrinthTestSupport.h"

#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"

#include <gtest/gtest.h>

namespace {

class CurrentFolder {
public:
    explicit CurrentFolder(const std::wstring& path)
    {
        GetCurrentDirectoryW(MAX_PATH, m_saved);
        SetCurrentDirectoryW(path.c_str());
    }
    // Puts the old folder back even when a failed assertion leaves the test early, since the
    // current folder belongs to the whole process.
    ~CurrentFolder() { SetCurrentDirectoryW(m_saved); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    wchar_t m_saved[MAX_PATH] = {};
};

} // namespace

TEST_F(TobrinthTest, MissingEverywhereFailsAndBalancesTheCount)
{
    DebugCapture capture;
    {
        TobrinthWrapper wrapper;
        EXPECT_FALSE(TobrinthWrapper::LoadResourceDll());
        // Pairs with the explicit load above although that load failed; the wrapper gives back its
        // own count when the block ends.
        TobrinthWrapper::UnloadResourceDll();
        EXPECT_TRUE(LoadStr(IDS_APP_TITLE).empty());
        EXPECT_EQ(GetModuleHandleW(nullptr), GetResourceHandle());
    }
    // One line comes from the wrapper's construction and one from the explicit call. 7e is 126 in
    // hexadecimal, the Windows error for a module that was not found.
    EXPECT_EQ(2u, CountLines(capture, L"Failed to load resource DLL:7e\n"));

    // With the count back at 0, a later load is freed again by its single release.
    DLL_DIRECTORY_COOKIE cookie = AddDllDirectory((ExeFolder() + L"lib").c_str());
    ASSERT_NE(nullptr, cookie);
    {
        TobrinthWrapper wrapper;
        EXPECT_EQ(ExeFolder() + L"lib\\Tobrinth.dll", LoadedLibraryPath()) << "found on the search path";
        EXPECT_FALSE(LoadStr(IDS_APP_TITLE).empty());
    }
    // The cookie is the only way to take the folder off the search path again.
    RemoveDllDirectory(cookie);
    EXPECT_TRUE(LoadedLibraryPath().empty());
}

TEST_F(TobrinthTest, CurrentFolderIsNotSearched)
{
    // This folder holds a copy, so a loader that searched the current folder would succeed here.
    // Declared before the wrapper, it is restored after the wrapper's release.
    CurrentFolder current(ExeFolder() + L"lib");
    TobrinthWrapper wrapper;
    EXPECT_FALSE(TobrinthWrapper::LoadResourceDll());
    TobrinthWrapper::UnloadResourceDll();
    EXPECT_TRUE(LoadedLibraryPath().empty());
    EXPECT_TRUE(LoadStr(IDS_APP_TITLE).empty());
}
