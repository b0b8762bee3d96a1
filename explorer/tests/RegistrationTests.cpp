// Corvane.dll registered and unregistered by regsvr32 in the test prefix, and its class objects.
#include "HeapUse.h"
#include "RegistryFixture.h"
#include "Regsvr32.h"

#include "zrdpeersim.h"

#include <shlobj.h>
#include <wrl/client.h>

#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// Runs regsvr32 on the library and compares the registry with one table, Rows, which serves both
// directions: ExpectRegistered wants each entry present, ExpectUnregistered wants it gone. The
// table takes the classes root as a parameter, so the machine and per-user forms share it. The
// Registration fixture unregisters before and after each test, and tests that plant extra keys
// delete them by hand. ClassObjects skips the registry path and calls the library's exports
// directly to check factories and unloading.
const bool kOwnRadio = (zrdsim::UseOwnRadio(L"explorer-reg"), true);

// Macros rather than constants, because adjacent string literals join at compile time and the
// table's paths are built that way.
#define FOLDER L"{EB426932-E80C-48EF-BC3D-ECF1C8EAC935}"
#define MENU L"{BE968F77-2A48-444A-91E2-4AFF1F9DBDAD}"
#define APPID L"{4E949994-8727-4C83-91B9-A36B288D9CA7}"
#define LIBID L"{39EBD776-9F79-42E5-A9E5-2B0C04367BD0}"
#define CPL L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace"
// The binary forms of FOLDER and MENU; a change to one form needs the same change in the other.
const CLSID kFolderClsid = {0xEB426932, 0xE80C, 0x48EF, {0xBC, 0x3D, 0xEC, 0xF1, 0xC8, 0xEA, 0xC9, 0x35}};
const CLSID kMenuClsid = {0xBE968F77, 0x2A48, 0x444A, {0x91, 0xE2, 0x4A, 0xFF, 0x1F, 0x9D, 0xBD, 0xAD}};

// The path expected under InprocServer32, and the one ClassObjects loads.
const std::wstring& kModule = CorvaneModule();

bool KeyThere(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    // Any failure to open counts as absent, not just a missing key.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// found stays false both when the key is missing and when only the value is.
struct Value {
    bool found = false;
    DWORD type = 0;
    std::wstring text;
    DWORD number = 0;
};

Value Read(HKEY root, const std::wstring& path, const wchar_t* name)
{
    Value v;
    BYTE data[2048] = {};
    // Two bytes short of the zeroed buffer, so a string of up to 2046 bytes stored without its
    // terminator still ends in a zero character.
    DWORD size = sizeof(data) - 2;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    // A null name reads the key's default value.
    v.found = RegQueryValueExW(key, name, nullptr, &v.type, data, &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (v.type == REG_SZ) v.text = reinterpret_cast<const wchar_t*>(data);
    if (v.type == REG_DWORD) memcpy(&v.number, data, 4);
    return v;
}

// Creates the key if needed; with a null name it adds the key and no value.
void Write(HKEY root, const std::wstring& path, const wchar_t* name, const wchar_t* text)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // The size is in bytes and includes the terminator: L"mine" gives (4 + 1) * 2 = 10.
    if (name) RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD((wcslen(text) + 1) * 2));
    RegCloseKey(key);
}

// One expected registry entry. A null name means the default value, type decides whether text or
// number is compared, and REG_NONE marks a key that only has to exist.
struct Row {
    HKEY root;
    const wchar_t* path;
    const wchar_t* name;
    DWORD type;
    std::wstring text;
    DWORD number;
};

// Everything registration writes; unregistration removes all of it.
std::vector<Row> Rows(HKEY classes)
{
    // Only the CR entries follow the parameter; the CU and LM entries are the same for both forms
    // of registration.
    HKEY CR = classes, CU = HKEY_CURRENT_USER, LM = HKEY_LOCAL_MACHINE;
    return {
        {CR, L"AppID\\" APPID, nullptr, REG_SZ, L"Corvane", 0},
        {CR, L"AppID\\Corvane.DLL", L"AppID", REG_SZ, APPID, 0},
        {LM, CPL L"\\" FOLDER, nullptr, REG_SZ, L"Wi-Fi Direct Devices", 0},
        {CU, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace\\" FOLDER, nullptr, REG_SZ, L"WiFiDirect Objects", 0},
        {CR, L"VEK.FolderViewImpl.1", nullptr, REG_SZ, L"FolderViewImpl Class", 0},
        {CR, L"VEK.FolderViewImpl.1\\CLSID", nullptr, REG_SZ, FOLDER, 0},
        {CR, L"VEK.FolderViewImpl", nullptr, REG_SZ, L"FolderViewImpl Class", 0},
        {CR, L"VEK.FolderViewImpl\\CLSID", nullptr, REG_SZ, FOLDER, 0},
        {CR, L"VEK.FolderViewImpl\\CurVer", nullptr, REG_SZ, L"VEK.FolderViewImpl.1", 0},
        {CR, L"CLSID\\" FOLDER, nullptr, REG_SZ, L"WiFi Direct Devices", 0},
        {CR, L"CLSID\\" FOLDER, L"System.ControlPanel.Category", REG_SZ, L"3", 0},
        {CR, L"CLSID\\" FOLDER L"\\ProgID", nullptr, REG_SZ, L"VEK.FolderViewImpl.1", 0},
        {CR, L"CLSID\\" FOLDER L"\\VersionIndependentProgID", nullptr, REG_SZ, L"VEK.FolderViewImpl", 0},
        {CR, L"CLSID\\" FOLDER L"\\InprocServer32", nullptr, REG_SZ, kModule, 0},
        {CR, L"CLSID\\" FOLDER L"\\InprocServer32", L"ThreadingModel", REG_SZ, L"Apartment", 0},
        {CR, L"CLSID\\" FOLDER L"\\TypeLib", nullptr, REG_SZ, LIBID, 0},
        {CR, L"CLSID\\" FOLDER L"\\DefaultIcon", nullptr, REG_SZ, L"shell32.dll,-19", 0},
        {CR, L"CLSID\\" FOLDER L"\\ShellFolder", L"Attributes", REG_DWORD, L"", 0xA0000020},
        {CR, L"VEK.FolderViewImplContextMe.1", nullptr, REG_SZ, L"FolderViewImplContextMenu Class", 0},
        {CR, L"VEK.FolderViewImplContextMe.1\\CLSID", nullptr, REG_SZ, MENU, 0},
        {CR, L"VEK.FolderViewImplContextMe", nullptr, REG_SZ, L"FolderViewImplContextMenu Class", 0},
        {CR, L"VEK.FolderViewImplContextMe\\CLSID", nullptr, REG_SZ, MENU, 0},
        {CR, L"VEK.FolderViewImplContextMe\\CurVer", nullptr, REG_SZ, L"VEK.FolderViewImplContextMe.1", 0},
        {CR, L"CLSID\\" MENU, nullptr, REG_SZ, L"FolderViewImplContextMenu Class", 0},
        {CR, L"CLSID\\" MENU L"\\ProgID", nullptr, REG_SZ, L"VEK.FolderViewImplContextMe.1", 0},
        {CR, L"CLSID\\" MENU L"\\VersionIndependentProgID", nullptr, REG_SZ, L"VEK.FolderViewImplContextMe", 0},
        {CR, L"CLSID\\" MENU L"\\InprocServer32", nullptr, REG_SZ, kModule, 0},
        {CR, L"CLSID\\" MENU L"\\InprocServer32", L"ThreadingModel", REG_SZ, L"Apartment", 0},
        {CR, L"CLSID\\" MENU L"\\TypeLib", nullptr, REG_SZ, LIBID, 0},
        {CR, L"CLSID\\" MENU L"\\ShellEx\\MayChangeDefaultMenu", nullptr, REG_NONE, L"", 0},
        {CR, L"VekWFDFolderViewType\\shellex\\ContextMenuHandlers\\" MENU, nullptr, REG_NONE, L"", 0},
    };
}

// Parents that unregistration never deletes.
const std::vector<std::pair<HKEY, std::wstring>> kKept = {
    {HKEY_CLASSES_ROOT, L"CLSID"}, {HKEY_CLASSES_ROOT, L"AppID"}, {HKEY_LOCAL_MACHINE, CPL}};

void ExpectRegistered(HKEY classes)
{
    for (const Row& r : Rows(classes)) {
        std::string where = std::string("\\") + std::string(r.path, r.path + wcslen(r.path)) + " " +
                            (r.name ? std::string(r.name, r.name + wcslen(r.name)) : "(default)");
        if (r.type == REG_NONE) {
            EXPECT_TRUE(KeyThere(r.root, r.path)) << where;
            continue;
        }
        Value v = Read(r.root, r.path, r.name);
        ASSERT_TRUE(v.found) << where;
        EXPECT_EQ(r.type, v.type) << where;
        if (r.type == REG_SZ) { EXPECT_EQ(0, _wcsicmp(r.text.c_str(), v.text.c_str())) << where; }
        if (r.type == REG_DWORD) { EXPECT_EQ(r.number, v.number) << where; }
    }
}

void ExpectUnregistered(HKEY classes)
{
    for (const Row& r : Rows(classes)) {
        // For a default value or a bare key the whole key must be gone; for a named value only
        // that value, as its key is covered by another row or by its parent's row in most cases.
        if (r.type == REG_NONE || !r.name) EXPECT_FALSE(KeyThere(r.root, r.path)) << r.path[0];
        else EXPECT_FALSE(Read(r.root, r.path, r.name).found);
    }
    // Other software registers under these parents too, so they must survive. They are checked in
    // the same places for the per-user form.
    for (const auto& k : kKept) EXPECT_TRUE(KeyThere(k.first, k.second));
}

// Unregisters first as well, so that entries left by an interrupted run do not affect the result.
// The exit codes are ignored because there may be nothing to remove.
class Registration : public ::testing::Test {
protected:
    void SetUp() override { Regsvr32(L"/u"); }
    void TearDown() override { Regsvr32(L"/u"); }
};

TEST_F(Registration, RegisterWritesEveryRowAndUnregisterRemovesThem)
{
    ASSERT_EQ(0u, Regsvr32(L""));
    ExpectRegistered(HKEY_CLASSES_ROOT);
    // The type library's entries are not in Rows and are checked separately. Below the version,
    // here 1.0, come the language, 0, and the platform.
    Value typeLib = Read(HKEY_CLASSES_ROOT, L"TypeLib\\" LIBID L"\\1.0", nullptr);
    EXPECT_EQ(L"Corvane 1.0 Type Library", typeLib.text);
    EXPECT_TRUE(KeyThere(HKEY_CLASSES_ROOT, L"TypeLib\\" LIBID L"\\1.0\\0\\win64"));

    ASSERT_EQ(0u, Regsvr32(L"/u"));
    ExpectUnregistered(HKEY_CLASSES_ROOT);
    EXPECT_FALSE(KeyThere(HKEY_CLASSES_ROOT, L"TypeLib\\" LIBID L"\\1.0"));
}

// The user's own values and subkeys inside our keys survive, and so do the keys holding them.
TEST_F(Registration, UnregisterKeepsKeysThatHoldAnythingElse)
{
    const std::wstring userJunction = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace\\" FOLDER;
    ASSERT_EQ(0u, Regsvr32(L""));
    // Three kinds of foreign content: a named value beside our default value, a subkey, and a
    // value beside ThreadingModel.
    Write(HKEY_CURRENT_USER, userJunction, L"UserNote", L"mine");
    Write(HKEY_CLASSES_ROOT, L"VEK.FolderViewImpl\\Extra", nullptr, nullptr);
    Write(HKEY_CLASSES_ROOT, L"CLSID\\" MENU L"\\InprocServer32", L"Other", L"kept");
    ASSERT_EQ(0u, Regsvr32(L"/u"));

    EXPECT_EQ(L"mine", Read(HKEY_CURRENT_USER, userJunction, L"UserNote").text);
    // The key survives because of UserNote, but our own default value in it must still go.
    EXPECT_FALSE(Read(HKEY_CURRENT_USER, userJunction, nullptr).found);
    EXPECT_TRUE(KeyThere(HKEY_CLASSES_ROOT, L"VEK.FolderViewImpl\\Extra"));
    EXPECT_FALSE(KeyThere(HKEY_CLASSES_ROOT, L"VEK.FolderViewImpl\\CurVer"));
    EXPECT_EQ(L"kept", Read(HKEY_CLASSES_ROOT, L"CLSID\\" MENU L"\\InprocServer32", L"Other").text);
    EXPECT_FALSE(Read(HKEY_CLASSES_ROOT, L"CLSID\\" MENU L"\\InprocServer32", L"ThreadingModel").found);
    // Nothing foreign was put in this key, so it has to vanish whole.
    EXPECT_FALSE(KeyThere(HKEY_CLASSES_ROOT, L"CLSID\\" FOLDER));

    // Unregistering keeps these keys, so TearDown could not clear them, and they would fail the
    // absence checks of other tests.
    RegDeleteTreeW(HKEY_CURRENT_USER, userJunction.c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"VEK.FolderViewImpl");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\" MENU);
}

// ForceRemove keys are written afresh; keys without a flag are merged.
TEST_F(Registration, RegisteringAgainReplacesTheForceRemoveSubtrees)
{
    ASSERT_EQ(0u, Regsvr32(L""));
    // The first two strays sit in subtrees that are replaced, Extra in a key that is merged; the
    // same second registration must drop the former and keep the latter.
    Write(HKEY_CLASSES_ROOT, L"CLSID\\" FOLDER L"\\Stray", nullptr, nullptr);
    Write(HKEY_LOCAL_MACHINE, CPL L"\\" FOLDER L"\\Stray", nullptr, nullptr);
    Write(HKEY_CLASSES_ROOT, L"VEK.FolderViewImpl\\Extra", nullptr, nullptr);
    ASSERT_EQ(0u, Regsvr32(L""));
    EXPECT_FALSE(KeyThere(HKEY_CLASSES_ROOT, L"CLSID\\" FOLDER L"\\Stray"));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, CPL L"\\" FOLDER L"\\Stray"));
    EXPECT_TRUE(KeyThere(HKEY_CLASSES_ROOT, L"VEK.FolderViewImpl\\Extra"));
    // Replacing a subtree must also write its entries again, so the full table is checked once
    // more.
    ExpectRegistered(HKEY_CLASSES_ROOT);
    // Removed by hand so that the unregistration in TearDown can delete the parent key.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"VEK.FolderViewImpl\\Extra");
}

// "user" in any case registers the classes for the current user; anything else for the machine.
TEST_F(Registration, PerUserFormOnlyForExactlyUser)
{
    // Created when missing, since a user profile need not have this key yet.
    HKEY userClasses = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &userClasses, nullptr));
    // "use" and "users" are one letter short and one letter long, which catches a comparison of
    // prefixes in either direction.
    struct Case {
        const wchar_t* line;
        bool perUser;
    } cases[] = {{L"user", true}, {L"USER", true}, {L"use", false}, {L"users", false}};
    for (const auto& c : cases) {
        // /i passes the text after the colon to DllInstall, and /n keeps regsvr32 from calling
        // DllRegisterServer as well.
        std::wstring args = std::wstring(L"/n /i:") + c.line;
        ASSERT_EQ(0u, Regsvr32(args)) << c.line;
        if (c.perUser) {
            ExpectRegistered(userClasses);
            // Looks in the machine hive directly, because HKEY_CLASSES_ROOT merges both hives and
            // would show the user's key too.
            EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID\\" FOLDER)) << c.line;
        } else {
            ExpectRegistered(HKEY_CLASSES_ROOT);
            EXPECT_FALSE(KeyThere(userClasses, L"CLSID\\" FOLDER)) << c.line;
        }
        // The same argument is needed to unregister from the same place, and it must happen in
        // each round, since the next one may expect that place to be empty.
        ASSERT_EQ(0u, Regsvr32(L"/u " + args)) << c.line;
        ExpectUnregistered(c.perUser ? userClasses : HKEY_CLASSES_ROOT);
    }
    RegCloseKey(userClasses);
}

// The shell loads the library when it needs it and frees it when it may be unloaded. Before
// the class objects: their last case keeps the library loaded for the rest of the program.
TEST(Unloading, LoadingAndFreeingLeavesNothingBehind)
{
    // The device library stays loaded meanwhile, as it does in a shell that uses the folder:
    // only the library's own use is measured.
    std::wstring radio = kModule.substr(0, kModule.find_last_of(L'\\') + 1) + L"zrdpeerapi.dll";
    HMODULE held = LoadLibraryW(radio.c_str());
    ASSERT_TRUE(held);
    FreeLibrary(LoadLibraryW(kModule.c_str())); // what the first load alone takes, kept by the system
    SIZE_T before = BusyHeapBytes();
    for (int i = 0; i < 100; ++i) {
        HMODULE module = LoadLibraryW(kModule.c_str());
        ASSERT_TRUE(module);
        FreeLibrary(module);
        ASSERT_FALSE(GetModuleHandleW(kModule.c_str()));
    }
    SIZE_T after = BusyHeapBytes();
    EXPECT_LT(after, before + 64 * 1024) << "grew by " << (after - before) / 100 << " bytes a load";
    FreeLibrary(held);
}

// The class objects straight from the library, as COM would get them.
class ClassObjects : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        CoInitialize(nullptr);
        module = LoadLibraryW(kModule.c_str());
        ASSERT_TRUE(module);
        // Looked up by export name, so the library need not be registered for this test.
        getClassObject = reinterpret_cast<decltype(getClassObject)>(GetProcAddress(module, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<decltype(canUnloadNow)>(GetProcAddress(module, "DllCanUnloadNow"));
        ASSERT_TRUE(getClassObject && canUnloadNow);
    }
    void TearDown() override
    {
        CoUninitialize();
        RegistryTest::TearDown();
    }
    // The pointers declared below it stay valid only while this module is loaded.
    HMODULE module = nullptr;
    HRESULT(WINAPI* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(WINAPI* canUnloadNow)() = nullptr;
};

TEST_F(ClassObjects, FactoriesLocksAndUnloading)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, getClassObject(kFolderClsid, IID_PPV_ARGS(&factory)));
    ComPtr<IClassFactory> other;
    // An unknown class must be refused; the menu class then gets its factory through the same
    // pointer.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject(GUID_NULL, IID_PPV_ARGS(&other)));
    EXPECT_EQ(S_OK, getClassObject(kMenuClsid, IID_PPV_ARGS(&other)));

    ComPtr<IUnknown> outer, object;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(&outer)));
    // A non-null outer object asks for aggregation, which the class does not support.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer.Get(), IID_PPV_ARGS(&object)));
    // S_FALSE means the library must stay; here the object held by outer is the reason.
    EXPECT_EQ(S_FALSE, canUnloadNow());
    outer.Reset();
    // Both factories are still held at this point, so holding a factory does not count as use; a
    // live object or LockServer does.
    EXPECT_EQ(S_OK, canUnloadNow());
    factory->LockServer(TRUE);
    EXPECT_EQ(S_FALSE, canUnloadNow());
    factory->LockServer(FALSE);
    EXPECT_EQ(S_OK, canUnloadNow());

    // Once an enumeration started the device-API wrapper, the library stays.
    ComPtr<IShellFolder> folder;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(&folder)));
    ComPtr<IEnumIDList> items;
    ASSERT_EQ(S_OK, folder->EnumObjects(nullptr, SHCONTF_NONFOLDERS, &items));
    // Both objects are released before the check, so the S_FALSE that follows cannot come from a
    // live object.
    items.Reset();
    folder.Reset();
    EXPECT_EQ(S_FALSE, canUnloadNow());
    // Gives back the reference taken in SetUp. The factories are released after this, when the
    // test returns, and those calls need the library's code to be still loaded.
    FreeLibrary(module);
    // GetModuleHandleW takes no reference, so it reports whether the library is loaded without
    // keeping it there.
    EXPECT_TRUE(GetModuleHandleW(kModule.c_str()));
}

} // namespace
