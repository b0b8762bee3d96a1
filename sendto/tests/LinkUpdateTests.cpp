// The Send To entry in the real SendTo folder of the test prefix.
#include "LinkUpdate.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <cstdio>

using Microsoft::WRL::ComPtr;

namespace {

// Passing TRUE makes the shell create the folder when it is missing, so the tests can write into
// it even under a fresh prefix.
std::wstring SendToFolder()
{
    wchar_t path[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, path, CSIDL_SENDTO, TRUE);
    return path;
}

std::wstring OwnPath()
{
    std::wstring path;
    ReadModulePath(nullptr, path);
    return path;
}

// Returned by IniValue when the key is missing. Removal leaves the key with an empty value, so
// "never written" and "emptied" must stay distinguishable.
const wchar_t kAbsent[] = L"<absent>";

std::wstring IniValue(const std::wstring& key)
{
    wchar_t value[1024] = {};
    GetPrivateProfileStringW(L"LocalizedFileNames", key.c_str(), kAbsent, value, 1024,
        (SendToFolder() + L"\\desktop.ini").c_str());
    return value;
}

// Answers for folders as well as files; the accounts test uses it on a profile folder.
bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Reads a saved shortcut back through the shell's own link object. If a step up to the load fails,
// it returns an empty target and leaves arguments untouched. COM must already be initialised on
// this thread, which the fixture does.
std::wstring LinkTarget(const std::wstring& linkPath, std::wstring& arguments)
{
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
        FAILED(link.As(&file)) || FAILED(file->Load(linkPath.c_str(), STGM_READ)))
        return L"";
    wchar_t target[MAX_PATH] = {}, args[MAX_PATH] = {};
    link->GetPath(target, MAX_PATH, nullptr, 0);
    link->GetArguments(args, MAX_PATH);
    arguments = args;
    return target;
}

// The profiles root as removal computes it, and this user's account name.
void ProfilesRootAndUser(std::wstring& root, std::wstring& user)
{
    wchar_t profile[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, profile, CSIDL_PROFILE, TRUE);
    std::wstring p = profile;
    root = p.substr(0, p.rfind(L'\\'));
    user = p.substr(p.rfind(L'\\') + 1);
}

// Gives each test COM for its own duration; both saving a shortcut and LinkTarget depend on it.
class SendToLink : public ::testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { CoUninitialize(); }
};

} // namespace

TEST_F(SendToLink, InstallMakesShortcutAndDisplayNameAndRepeats)
{
    const std::wstring name = L"Wi-Fi Direct install.lnk";
    const std::wstring own = OwnPath();
    // The display name is an indirect string: "@", the resource DLL in the folder of the running
    // program, then the negated resource number.
    const std::wstring expected = L"@" + own.substr(0, own.rfind(L'\\')) + L"\\Tobrinth.dll,-456";
    CLinkUpdate update(name);
    for (int run = 0; run < 2; ++run) { // a second install saves over the first
        SCOPED_TRACE(run);
        ASSERT_EQ(S_OK, update.CreateSendToShortcut());
        // Starts non-empty because LinkTarget does not write it on failure; an empty result
        // therefore proves that the link was loaded and carries no arguments.
        std::wstring arguments = L"x";
        EXPECT_EQ(0, _wcsicmp(own.c_str(), LinkTarget(SendToFolder() + L"\\" + name, arguments).c_str()));
        EXPECT_EQ(L"", arguments);
        EXPECT_EQ(expected, IniValue(name));
    }
    // Only the shortcut is deleted and the desktop.ini key stays behind, which is why every test
    // here uses a shortcut name of its own.
    DeleteFileW((SendToFolder() + L"\\" + name).c_str());
}

TEST_F(SendToLink, RemovalTakesOnlyWhatInstallMade)
{
    const std::wstring name = L"Wi-Fi Direct remove.lnk";
    const std::wstring folder = SendToFolder();
    const std::wstring other = folder + L"\\Other entry.txt";
    FILE* f = _wfopen(other.c_str(), L"wb");
    ASSERT_TRUE(f);
    fclose(f);
    // A foreign key in the same section as the one install writes, to show that removal leaves its
    // neighbours in the section alone.
    WritePrivateProfileStringW(L"LocalizedFileNames", L"Other.lnk", L"@shell32.dll,-1", (folder + L"\\desktop.ini").c_str());

    CLinkUpdate update(name);
    ASSERT_EQ(S_OK, update.CreateSendToShortcut());
    ASSERT_TRUE(Exists(folder + L"\\" + name));
    EXPECT_EQ(E_FAIL, update.RemoveSendToShortcuts()); // its result says nothing

    EXPECT_FALSE(Exists(folder + L"\\" + name));
    EXPECT_EQ(L"", IniValue(name)) << "the key stays with an empty value";
    EXPECT_TRUE(Exists(other));
    EXPECT_EQ(L"@shell32.dll,-1", IniValue(L"Other.lnk"));
    DeleteFileW(other.c_str());
}

TEST_F(SendToLink, RemovalGoesOnPastAccountsThatNeverInstalled)
{
    const std::wstring name = L"Wi-Fi Direct accounts.lnk";
    std::wstring root, user;
    ProfilesRootAndUser(root, user);
    CLinkUpdate update(name);
    ASSERT_EQ(S_OK, update.CreateSendToShortcut());
    // An account without the shortcut: its delete fails and its desktop.ini is not made.
    const std::wstring stranger = root + L"\\no-such-account-" + std::to_wstring(GetCurrentProcessId());
    EXPECT_EQ(0, update.configSendToDropTarget(stranger + L"\\AppData\\Roaming\\Microsoft\\Windows\\sendto\\", false));
    // The account that never installed comes first, so the real user's shortcut goes away only if
    // the loop continues after that failure. The substr drops the root and its backslash, leaving
    // the bare account name.
    update.RemoveForAccounts(root, {stranger.substr(root.size() + 1), user});
    EXPECT_FALSE(Exists(stranger));
    EXPECT_FALSE(Exists(SendToFolder() + L"\\" + name));
    EXPECT_EQ(L"", IniValue(name));
}

TEST_F(SendToLink, ProgramPathTooLongForAShortcutMakesNothing)
{
    const std::wstring name = L"Wi-Fi Direct long.lnk";
    // The length is 3 + 260 + 12 = 275 characters, well beyond MAX_PATH (260).
    std::wstring longPath = L"C:\\" + std::wstring(260, L'd') + L"\\Mistrel.exe";
    CLinkUpdate update(name, longPath);
    EXPECT_TRUE(FAILED(update.CreateSendToShortcut()));
    EXPECT_FALSE(Exists(SendToFolder() + L"\\" + name));
    // The key must be absent, not merely empty: a failed install may not leave a display name for
    // a shortcut that does not exist.
    EXPECT_EQ(kAbsent, IniValue(name));

    // One character short of the limit still fits.
    std::wstring fits = L"C:\\" + std::wstring(MAX_PATH - 1 - 3 - 12, L'e') + L"\\Mistrel.exe";
    // Checks the sum above: 3 + 244 + 12 = 259 characters, which with the terminator fills a
    // MAX_PATH buffer exactly.
    ASSERT_EQ((size_t)MAX_PATH - 1, fits.size());
    CLinkUpdate fitting(L"Wi-Fi Direct fits.lnk", fits);
    EXPECT_EQ(S_OK, fitting.CreateSendToShortcut());
    EXPECT_TRUE(Exists(SendToFolder() + L"\\Wi-Fi Direct fits.lnk"));
    DeleteFileW((SendToFolder() + L"\\Wi-Fi Direct fits.lnk").c_str());
}
