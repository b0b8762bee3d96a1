// The resource library and its loader, with Tobrinth.dll and en-US\ next to this program.
#include "TobrinthTestSupport.h"

#include "HeapUse.h"

#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

// The newline is part of the text because CountLines compares whole lines.
const std::wstring kLoaded = L"Loaded resource DLL\n";
const std::wstring kUnloaded = L"Unloaded resource DLL\n";

HINSTANCE Exe()
{
    return GetModuleHandleW(nullptr);
}

// Maps a file for its resources alone: no code of it runs, so the tests can inspect a library
// without going through the loader. The handle is freed with the object, and pointers into its
// resources end with it.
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
    // With a buffer length of 0, LoadStringW stores a pointer to the text inside the module
    // instead of copying it. That text has no terminator, so the returned length has to bound the
    // copy.
    int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 ? std::wstring(text, (size_t)n) : std::wstring();
}

BOOL CALLBACK AddStringBlock(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param)
{
    // Names that are real strings are skipped, because only a numeric name can be a string block
    // number.
    if (IS_INTRESOURCE(name)) reinterpret_cast<std::vector<UINT>*>(param)->push_back((UINT)(ULONG_PTR)name);
    return TRUE;
}

// Every id that has a text in the module's string tables.
std::set<UINT> IdsWithText(HMODULE module)
{
    std::vector<UINT> blocks;
    // A module without string tables makes this call fail and leaves the list empty, which yields
    // an empty set.
    EnumResourceNamesW(module, MAKEINTRESOURCEW(6) /* RT_STRING */, AddStringBlock, (LONG_PTR)&blocks);
    std::set<UINT> ids;
    // Block n holds the 16 ids from (n - 1) * 16, so block 7 covers 96 to 111. A block may have
    // unused slots, which read as empty and are left out.
    for (UINT block : blocks)
        for (UINT id = (block - 1) * 16; id < block * 16; ++id)
            if (!StringOf(module, id).empty()) ids.insert(id);
    return ids;
}

// Copies the bytes because the offset need not suit a DWORD's alignment. The caller makes sure
// that offset + 4 lies within the data.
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
    // The set drops duplicates, so the same count for the set and for the array proves that no id
    // is listed twice.
    ASSERT_EQ(156u, ids.size());
    ASSERT_EQ(156u, sizeof(kTobrinthStringIds) / sizeof(kTobrinthStringIds[0]));

    DataFile languageFile(ExeFolder() + L"en-US\\Tobrinth.dll.mui");
    ASSERT_NE(nullptr, languageFile.module);
    // Comparing whole sets catches both a listed id without a text and a text whose id is not
    // listed.
    EXPECT_EQ(ids, IdsWithText(languageFile.module)) << "the language file holds exactly the listed ids";

    TobrinthWrapper wrapper;
    EXPECT_EQ(ExeFolder() + L"Tobrinth.dll", LoadedLibraryPath());
    for (UINT id : ids) {
        SCOPED_TRACE(id);
        std::wstring text = LoadStr(id);
        EXPECT_FALSE(text.empty());
        // The text that came through the loader must equal the one read straight from the language
        // file, so a text taken from elsewhere would show.
        EXPECT_EQ(StringOf(languageFile.module, id), text);
    }
}

TEST_F(TobrinthTest, TextsFitTheirPlacesAndFormatsTakeOneArgument)
{
    // Texts used as formats, with the one conversion each takes; no other text has a "%".
    const std::map<UINT, std::wstring> formats = {
        {IDS_CONNECTED_BALLOON_TEXT, L"%s"}, {IDS_NOT_CONNECTED_BALLOON_TEXT, L"%s"},
        {IDS_REQUEST_QUESTION, L"%s"}, {IDS_PROGRESS_CONNECTING_TO, L"%s"},
        {IDS_CONNECTION_FAILED, L"%s"}, {IDS_PROGRESS_CONNECTING_DEVICE, L"%s"},
        {IDS_RECEIVING_FROM, L"%s"}, {IDS_PIN_ENTRY_HEADER, L"%s"},
        {IDS_PIN_ENTRY_INSTRUCTION, L"%s"}, {IDS_MODE_HEADER, L"%s"}, {IDS_LOCAL_PIN_LINE, L"%s"},
        {IDS_RECEIVE_WAITING_FOR, L"%s"}, {IDS_SPEED, L"%d"}, {IDS_SENDING_TO, L"%s"},
        {IDS_SEND_WAITING_FOR, L"%s"}, {IDS_RECEIVE_FILE_FAILED, L"%s"},
        {IDS_SEND_FILE_FAILED, L"%s"}, {IDS_DEVICE_PIN_HEADER, L"%s"}, {IDS_SENT_TO, L"%s"},
        {IDS_FILE, L"%s"}, {IDS_RECEIVE_NOT_MOVED, L"%s"}};
    // Fixed buffers the texts go into, in characters without the terminator.
    struct Limit {
        std::vector<UINT> ids;
        size_t chars;
    };
    // A limit is one less than its buffer, as 127 for 128 characters. A balloon format of 200
    // characters loses its two for %s, so 198 remain and a device name of up to 57 still fits into
    // 255.
    const Limit limits[] = {
        {{IDS_APP_TITLE}, 127}, // tray tip
        {{IDS_REQUEST_BALLOON_TITLE, IDS_CONNECTED_BALLOON_TITLE, IDS_NOT_CONNECTED_BALLOON_TITLE,
             IDS_LISTEN_TIMEOUT_TITLE}, 63},
        {{IDS_REQUEST_BALLOON_TEXT, IDS_LISTEN_TIMEOUT_TEXT, IDS_CONNECTED_BALLOON_TEXT,
             IDS_NOT_CONNECTED_BALLOON_TEXT}, 200}, // 255 with a device name
        {{IDS_MENU_ADD_DEVICE, IDS_MENU_CONNECT, IDS_MENU_DISCONNECT, IDS_REMOVE_DEVICE,
             IDS_PROPERTIES, IDS_TIP_ADD_DEVICE, IDS_TIP_CONNECT, IDS_TIP_DISCONNECT,
             IDS_TIP_REMOVE_DEVICE, IDS_TIP_PROPERTIES}, 99}, // the shell extension's buffer
    };

    TobrinthWrapper wrapper;
    for (UINT id : kTobrinthStringIds) {
        SCOPED_TRACE(id);
        std::wstring text = LoadStr(id);
        auto format = formats.find(id);
        size_t percent = text.find(L'%');
        if (format == formats.end()) {
            EXPECT_EQ(std::wstring::npos, percent) << "not a format";
        } else {
            // Has to stop the test, because substr throws when its start is npos.
            ASSERT_NE(std::wstring::npos, percent);
            EXPECT_EQ(format->second, text.substr(percent, 2));
            // A doubled percent sign is refused too, so a format holds exactly one conversion and
            // needs exactly one argument.
            EXPECT_EQ(std::wstring::npos, text.find(L'%', percent + 1));
        }
    }
    // Still inside the wrapper's lifetime, which LoadStr needs. An empty text would meet any
    // limit; EveryIdLoadsItsTextFromTheLanguageFile is the test that rules those out.
    for (const auto& limit : limits)
        for (UINT id : limit.ids) EXPECT_LE(LoadStr(id).size(), limit.chars) << id;
}

TEST_F(TobrinthTest, BothFilesCarryTheirConfigurationVersionAndManifest)
{
    DataFile main(ExeFolder() + L"Tobrinth.dll");
    ASSERT_NE(nullptr, main.module);
    EXPECT_TRUE(IdsWithText(main.module).empty()) << "texts belong in the language file";

    HRSRC mui = FindResourceW(main.module, MAKEINTRESOURCEW(1), L"MUI");
    ASSERT_NE(nullptr, mui);
    // Fatal because the fixed offsets read below rely on the resource being this long.
    ASSERT_EQ(216u, SizeofResource(main.module, mui));
    const BYTE* config = static_cast<const BYTE*>(LockResource(LoadResource(main.module, mui)));
    EXPECT_EQ(0xFECDFECDu, At(config, 0));
    // The value at offset 4 repeats the size of the resource itself.
    EXPECT_EQ(216u, At(config, 4));
    EXPECT_EQ(0x10000u, At(config, 8));
    EXPECT_EQ(0x21u, At(config, 16));
    EXPECT_EQ(2u, At(config, 24));
    DWORD fallback = At(config, 124), fallbackBytes = At(config, 128);
    // The text's offset and byte length come from the file, so they are checked against the
    // resource before the pointer is formed.
    ASSERT_LE(fallback + fallbackBytes, 216u);
    EXPECT_EQ(std::wstring(L"en-US"), reinterpret_cast<const wchar_t*>(config + fallback));
    // Resource type 24 is RT_MANIFEST.
    EXPECT_NE(nullptr, FindResourceW(main.module, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(24)));

    DataFile language(ExeFolder() + L"en-US\\Tobrinth.dll.mui");
    HRSRC languageMui = FindResourceW(language.module, MAKEINTRESOURCEW(1), L"MUI");
    ASSERT_NE(nullptr, languageMui);
    const BYTE* languageConfig = static_cast<const BYTE*>(LockResource(LoadResource(language.module, languageMui)));
    // No fixed size is expected of this resource. Its own size field must match the real one
    // first, since the bound for the language name below is taken from that field.
    ASSERT_EQ(At(languageConfig, 4), SizeofResource(language.module, languageMui));
    EXPECT_EQ(0xFECDFECDu, At(languageConfig, 0));
    // Compares bytes 28 to 59 of the two resources; a language file built for another main file
    // would differ here.
    EXPECT_EQ(0, memcmp(config + 28, languageConfig + 28, 32)) << "the checksums tie the files together";
    DWORD name = At(languageConfig, 116);
    ASSERT_LE(name + At(languageConfig, 120), At(languageConfig, 4));
    EXPECT_EQ(std::wstring(L"en-US"), reinterpret_cast<const wchar_t*>(languageConfig + name));

    std::wstring path = ExeFolder() + L"Tobrinth.dll";
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_NE(0u, size);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    // VerQueryValueW returns pointers into the info buffer, so the buffer has to outlive both
    // results.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", (void**)&fixed, &len));
    // Each half packs two 16-bit numbers, high word first: 1 and 0 here, 0 and 1 below, which
    // makes version 1.0.0.1.
    EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS);
    EXPECT_EQ(0x00000001u, fixed->dwFileVersionLS);
    wchar_t* description = nullptr;
    // The block name joins language 0409, US English, with code page 04B0, which is 1200 for
    // Unicode.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\FileDescription",
        (void**)&description, &len));
    EXPECT_EQ(std::wstring(L"Wi-Fi Direct Resource DLL"), description);
}

TEST_F(TobrinthTest, NestedWrappersLoadOnceAndLastReleaseRestoresOwnModule)
{
    DebugCapture capture;
    {
        TobrinthWrapper outer;
        // Kept so that the inner wrapper can be shown to neither replace the handle nor, on its
        // release, drop it.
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
    // The handle is the test program again, and that has no text for this id.
    EXPECT_TRUE(LoadStr(IDS_APP_TITLE).empty());
    // Two wrappers but one trace of each kind: only the first load and the last release touch the
    // library.
    EXPECT_EQ(1u, CountLines(capture, kLoaded));
    EXPECT_EQ(1u, CountLines(capture, kUnloaded));
}

TEST_F(TobrinthTest, TenCyclesLoadAndFreeTenTimes)
{
    DebugCapture capture;
    for (int i = 0; i < 10; ++i) {
        // Destroyed at the end of each pass, so the count returns to 0 and the next pass has to
        // load anew.
        TobrinthWrapper wrapper;
        EXPECT_FALSE(LoadStr(IDS_CANCEL).empty());
    }
    EXPECT_EQ(10u, CountLines(capture, kLoaded));
    EXPECT_EQ(10u, CountLines(capture, kUnloaded));
    EXPECT_TRUE(LoadedLibraryPath().empty());
}

// A tray that runs for weeks loads and frees the library for each use of its texts.
TEST_F(TobrinthTest, LoadingAndFreeingLeavesNothingBehind)
{
    { TobrinthWrapper first; } // what the first load alone takes, kept by the system
    SIZE_T before = BusyHeapBytes();
    for (int i = 0; i < 100; ++i) {
        TobrinthWrapper wrapper;
        ASSERT_FALSE(LoadStr(IDS_CANCEL).empty());
    }
    SIZE_T after = BusyHeapBytes();
    EXPECT_LT(after, before + 64 * 1024) << "grew by " << (after - before) / 100 << " bytes a load";
}

TEST_F(TobrinthTest, WrappersOnSeveralThreadsKeepTheCount)
{
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed; the sums are read after the
    // joins.
    std::vector<int> empty(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The number is captured by value because the loop changes t while the threads run.
        threads.emplace_back([t, &empty] {
            for (int i = 0; i < 50; ++i) {
                // The 400 wrappers overlap at random, so first loads and last releases meet on
                // different threads. A library freed while another wrapper holds it would show as
                // an empty text.
                TobrinthWrapper wrapper;
                if (LoadStr(IDS_APP_TITLE).empty()) ++empty[t];
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int n : empty) EXPECT_EQ(0, n);
    // A release lost in the race would leave the library loaded here.
    EXPECT_TRUE(LoadedLibraryPath().empty());
    EXPECT_EQ(Exe(), GetResourceHandle());
}

TEST_F(TobrinthTest, LibraryNextToOwnModuleComesFirst)
{
    // Declared before the wrapper so that it is destroyed later: the library must be freed before
    // its file can be deleted.
    OwnModuleFolder folder(OwnModuleFolder::WithLibraryAndLanguageFile);
    DebugCapture capture;
    {
        TobrinthWrapper wrapper;
        EXPECT_EQ(folder.Path() + L"Tobrinth.dll", LoadedLibraryPath());
        EXPECT_FALSE(LoadStr(IDS_APP_TITLE).empty());
    }
    EXPECT_EQ(1u, CountLines(capture, L"Resource DLL Path name:" + folder.Path() + L"Tobrinth.dll\n"));
    // The fallback is the instance handle, here Own.dll, and not the test program as in the tests
    // without such a folder.
    EXPECT_EQ(GetInstanceHandle(), GetResourceHandle());
}

TEST_F(TobrinthTest, WithoutLibraryNextToOwnModuleThePlainNameIsLoaded)
{
    OwnModuleFolder folder(OwnModuleFolder::OwnModuleOnly);
    TobrinthWrapper wrapper;
    // With no copy beside Own.dll, the load by plain name finds the one in the test program's
    // folder.
    EXPECT_EQ(ExeFolder() + L"Tobrinth.dll", LoadedLibraryPath()) << "the program's folder";
    EXPECT_FALSE(LoadStr(IDS_APP_TITLE).empty());
}

TEST_F(TobrinthTest, MissingLanguageFileGivesEmptyTexts)
{
    OwnModuleFolder folder(OwnModuleFolder::WithLibrary);
    DebugCapture capture;
    {
        TobrinthWrapper wrapper;
        EXPECT_TRUE(TobrinthWrapper::LoadResourceDll()) << "the main file itself loads";
        // Gives back only the explicit load, so the wrapper still holds the library for the checks
        // that follow.
        TobrinthWrapper::UnloadResourceDll();
        EXPECT_EQ(folder.Path() + L"Tobrinth.dll", LoadedLibraryPath());
        // Without the language file no listed id may yield a text, which also shows that none is
        // stored in the main file.
        for (UINT id : kTobrinthStringIds) EXPECT_TRUE(LoadStr(id).empty()) << id;
    }
    EXPECT_TRUE(capture.Contains(L"No language file for the resource DLL\n"));
    EXPECT_TRUE(LoadedLibraryPath().empty());
}

TEST_F(TobrinthTest, UnsetOwnModuleIsTracedAndTheProgramFolderUsed)
{
    // The fixture's teardown sets the handle back to the test program.
    SetInstanceHandle(nullptr);
    DebugCapture capture;
    {
        TobrinthWrapper wrapper;
        EXPECT_EQ(ExeFolder() + L"Tobrinth.dll", LoadedLibraryPath());
    }
    // Only the trace tells of the missing handle, as the load itself succeeds.
    EXPECT_TRUE(capture.Contains(L"TobrinthWrapper::Instance Value is NULL\n"));
}
