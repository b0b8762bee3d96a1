// The resource library and its loader, with Tobrinth.dll and en-US\ next to this program.
#include "TobrinthTestSupport.h"

#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

const std::wstring kLoaded = L"Loaded resource DLL\n";
const std::wstring kUnloaded = L"Unloaded resource DLL\n";

HINSTANCE Exe()
{
    return GetModuleHandleW(nullptr);
}

struct DataFile {
    explicit DataFile(const std::wstring& path)
        : module(LoadLibraryExW(path.c_str(), nullptr,
              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~DataFile() { if (module) FreeLibrary(module); }
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    HMODULE module;
};

std::wstring StringOf(HMODULE module, UINT id)
{
    const wchar_t* text = nullptr;
    int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 ? std::wstring(text, (size_t)n) : std::wstring();
}

BOOL CALLBACK AddStringBlock(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param)
{
    if (IS_INTRESOURCE(name)) reinterpret_cast<std::vector<UINT>*>(param)->push_back((UINT)(ULONG_PTR)name);
    return TRUE;
}

// Every id that has a text in the module's string tables.
std::set<UINT> IdsWithText(HMODULE module)
{
    std::vector<UINT> blocks;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(6) /* RT_STRING */, AddStringBlock, (LONG_PTR)&blocks);
    std::set<UINT> ids;
    for (UINT block : blocks)
        for (UINT id = (block - 1) * 16; id < block * 16; ++id)
            if (!StringOf(module, id).empty()) ids.insert(id);
    return ids;
}

DWORD At(const BYTE* data, size_t offset)
{
    DWORD v;
    memcpy(&v, data + offset, 4);
    return v;
}

} // namespace

TEST_F(TobrinthTest, EveryIdLoadsItsTextFromTheLanguageFile)
{
    const std::set<UINT> ids(std::begin(kTobrinthStringIds), std::end(kTobrinthStringIds));
    ASSERT_EQ(155u, ids.size());
    ASSERT_EQ(155u, sizeof(kTobrinthStringIds) / sizeof(kTobrinthStringIds[0]));

    DataFile languageFile(ExeFolder() + L"en-US\\Tobrinth.dll.mui");
    ASSERT_NE(nullptr, languageFile.module);
    EXPECT_EQ(ids, IdsWithText(languageFile.module)) << "the language file holds exactly the listed ids";

    TobrinthWrapper wrapper;
    EXPECT_EQ(ExeFolder() + L"Tobrinth.dll", LoadedLibraryPath());
    for (UINT id : ids) {
        SCOPED_TRACE(id);
        std::wstring text = LoadStr(id);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(StringOf(languageFile.module, id), text);
    }
}

TEST_F(TobrinthTest, MainFileCarriesConfigurationVersionAndManifest)
{
    DataFile main(ExeFolder() + L"Tobrinth.dll");
    ASSERT_NE(nullptr, main.module);
    EXPECT_TRUE(IdsWithText(main.module).empty()) << "texts belong in the language file";

    HRSRC mui = FindResourceW(main.module, MAKEINTRESOURCEW(1), L"MUI");
    ASSERT_NE(nullptr, mui);
    ASSERT_EQ(216u, SizeofResource(main.module, mui));
    const BYTE* config = static_cast<const BYTE*>(LockResource(LoadResource(main.module, mui)));
    EXPECT_EQ(0xFECDFECDu, At(config, 0));
    EXPECT_EQ(216u, At(config, 4));
    EXPECT_EQ(0x10000u, At(config, 8));
    EXPECT_EQ(0x21u, At(config, 16));
    EXPECT_EQ(2u, At(config, 24));
    DWORD fallback = At(config, 124), fallbackBytes = At(config, 128);
    ASSERT_LE(fallback + fallbackBytes, 216u);
    EXPECT_EQ(std::wstring(L"en-US"), reinterpret_cast<const wchar_t*>(config + fallback));
    EXPECT_NE(nullptr, FindResourceW(main.module, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(24)));

    std::wstring path = ExeFolder() + L"Tobrinth.dll";
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_NE(0u, size);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", (void**)&fixed, &len));
    EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS);
    EXPECT_EQ(0x00000001u, fixed->dwFileVersionLS);
    wchar_t* description = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\FileDescription",
        (void**)&description, &len));
    EXPECT_EQ(std::wstring(L"Wi-Fi Direct Resource DLL"), description);
}

TEST_F(TobrinthTest, NestedWrappersLoadOnceAndLastReleaseRestoresOwnModule)
{
    DebugCapture capture;
    {
        TobrinthWrapper outer;
        HINSTANCE held = GetResourceHandle();
        EXPECT_NE(Exe(), held);
        {
            TobrinthWrapper inner;
            EXPECT_EQ(held, GetResourceHandle());
        }
        EXPECT_EQ(held, GetResourceHandle());
        EXPECT_FALSE(LoadStr(IDS_APP_TITLE).empty());
        EXPECT_FALSE(LoadedLibraryPath().empty());
    }
    EXPECT_EQ(Exe(), GetResourceHandle());
    EXPECT_TRUE(LoadedLibraryPath().empty());
    EXPECT_TRUE(LoadStr(IDS_APP_TITLE).empty());
    EXPECT_EQ(1u, CountLines(capture, kLoaded));
    EXPECT_EQ(1u, CountLines(capture, kUnloaded));
}

TEST_F(TobrinthTest, TenCyclesLoadAndFreeTenTimes)
{
    DebugCapture capture;
    for (int i = 0; i < 10; ++i) {
        TobrinthWrapper wrapper;
        EXPECT_FALSE(LoadStr(IDS_CANCEL).empty());
    }
    EXPECT_EQ(10u, CountLines(capture, kLoaded));
    EXPECT_EQ(10u, CountLines(capture, kUnloaded));
    EXPECT_TRUE(LoadedLibraryPath().empty());
}

TEST_F(TobrinthTest, WrappersOnSeveralThreadsKeepTheCount)
{
    std::vector<std::thread> threads;
    std::vector<int> empty(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &empty] {
            for (int i = 0; i < 50; ++i) {
                TobrinthWrapper wrapper;
                if (LoadStr(IDS_APP_TITLE).empty()) ++empty[t];
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int n : empty) EXPECT_EQ(0, n);
    EXPECT_TRUE(LoadedLibraryPath().empty());
    EXPECT_EQ(Exe(), GetResourceHandle());
}

TEST_F(TobrinthTest, LibraryNextToOwnModuleComesFirst)
{
    TempFolder folder;
    folder.AddLibrary(ExeFolder(), true);
    SetInstanceHandle(folder.AddOwnModule(ExeFolder()));
    DebugCapture capture;
    {
        TobrinthWrapper wrapper;
        EXPECT_EQ(folder.Path() + L"Tobrinth.dll", LoadedLibraryPath());
        EXPECT_FALSE(LoadStr(IDS_APP_TITLE).empty());
    }
    EXPECT_EQ(1u, CountLines(capture, L"Resource DLL Path name:" + folder.Path() + L"Tobrinth.dll\n"));
    EXPECT_EQ(GetInstanceHandle(), GetResourceHandle());
}

TEST_F(TobrinthTest, WithoutLibraryNextToOwnModuleThePlainNameIsLoaded)
{
    TempFolder folder; // holds the own module only
    SetInstanceHandle(folder.AddOwnModule(ExeFolder()));
    TobrinthWrapper wrapper;
    EXPECT_EQ(ExeFolder() + L"Tobrinth.dll", LoadedLibraryPath()) << "the program's folder";
    EXPECT_FALSE(LoadStr(IDS_APP_TITLE).empty());
}

TEST_F(TobrinthTest, MissingLanguageFileGivesEmptyTexts)
{
    TempFolder folder;
    folder.AddLibrary(ExeFolder(), false);
    SetInstanceHandle(folder.AddOwnModule(ExeFolder()));
    DebugCapture capture;
    {
        TobrinthWrapper wrapper;
        EXPECT_TRUE(TobrinthWrapper::LoadResourceDll()) << "the main file itself loads";
        TobrinthWrapper::UnloadResourceDll();
        EXPECT_EQ(folder.Path() + L"Tobrinth.dll", LoadedLibraryPath());
        for (UINT id : kTobrinthStringIds) EXPECT_TRUE(LoadStr(id).empty()) << id;
    }
    EXPECT_TRUE(capture.Contains(L"No language file for the resource DLL\n"));
    EXPECT_TRUE(LoadedLibraryPath().empty());
}

TEST_F(TobrinthTest, UnsetOwnModuleIsTracedAndTheProgramFolderUsed)
{
    SetInstanceHandle(nullptr);
    DebugCapture capture;
    {
        TobrinthWrapper wrapper;
        EXPECT_EQ(ExeFolder() + L"Tobrinth.dll", LoadedLibraryPath());
    }
    EXPECT_TRUE(capture.Contains(L"TobrinthWrapper::Instance Value is NULL\n"));
}
