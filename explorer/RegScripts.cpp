// Rows of the registry scripts; NoRemove counts leading levels, ForceRemove names a level.
#include "RegScripts.h"

// Holds the registry content of the library as constant tables, one row per key or value, which
// Registrar walks forward to register and again to unregister. The identifiers are macros and not
// variables because adjacent string literals join at compile time into whole paths. Two class
// tables share their common rows through CLASS_ROWS and add their own after it.
#define FOLDER L"{EB426932-E80C-48EF-BC3D-ECF1C8EAC935}"
#define MENU L"{BE968F77-2A48-444A-91E2-4AFF1F9DBDAD}"
#define APPID L"{4E949994-8727-4C83-91B9-A36B288D9CA7}"
#define LIBID L"{39EBD776-9F79-42E5-A9E5-2B0C04367BD0}"
// Registry paths ignore case, so this and USER_NAMESPACE name the same path, once under the
// machine root and once under the user root.
#define CPL_NAMESPACE L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace"
#define USER_NAMESPACE L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace"

namespace {

constexpr RegRoot CR = RegRoot::ClassesRoot;
constexpr RegRoot CU = RegRoot::CurrentUser;
constexpr RegRoot LM = RegRoot::LocalMachine;

// The namespace path has seven components and the class id is the eighth. The pair 7, 8 therefore
// keeps the shared Windows keys and clears only the library's own key. In the same way, 1 on the
// other rows protects AppID itself.
const RegRow kAppIdRows[] = {
    {CR, L"AppID\\" APPID, 1, 0, nullptr, REG_SZ, L"Corvane", 0},
    {CR, L"AppID\\Corvane.DLL", 1, 0, L"AppID", REG_SZ, L"%APPID%", 0},
    {LM, CPL_NAMESPACE L"\\" FOLDER, 7, 8, nullptr, REG_SZ, L"Wi-Fi Direct Devices", 0},
};

// The rows every creatable class has: its two ProgIDs and its CLSID key (ForceRemove).
#define CLASS_ROWS(CLSID_TEXT, PROGID, DESCRIPTION, CLASS_NAME)                                                       \
    {CR, PROGID L".1", 0, 0, nullptr, REG_SZ, DESCRIPTION, 0},                                               \
    {CR, PROGID L".1\\CLSID", 0, 0, nullptr, REG_SZ, CLSID_TEXT, 0},                                         \
    {CR, PROGID, 0, 0, nullptr, REG_SZ, DESCRIPTION, 0},                                                     \
    {CR, PROGID L"\\CLSID", 0, 0, nullptr, REG_SZ, CLSID_TEXT, 0},                                           \
    {CR, PROGID L"\\CurVer", 0, 0, nullptr, REG_SZ, PROGID L".1", 0},                                        \
    {CR, L"CLSID\\" CLSID_TEXT, 1, 2, nullptr, REG_SZ, CLASS_NAME, 0},                                        \
    {CR, L"CLSID\\" CLSID_TEXT L"\\ProgID", 1, 2, nullptr, REG_SZ, PROGID L".1", 0},                          \
    {CR, L"CLSID\\" CLSID_TEXT L"\\VersionIndependentProgID", 1, 2, nullptr, REG_SZ, PROGID, 0},              \
    {CR, L"CLSID\\" CLSID_TEXT L"\\InprocServer32", 1, 2, nullptr, REG_SZ, L"%MODULE%", 0},                   \
    {CR, L"CLSID\\" CLSID_TEXT L"\\InprocServer32", 1, 2, L"ThreadingModel", REG_SZ, L"Apartment", 0},        \
    {CR, L"CLSID\\" CLSID_TEXT L"\\TypeLib", 1, 2, nullptr, REG_SZ, LIBID, 0}

// ForceRemove level 2 clears the whole class key before its first row is written, so a value that
// other code adds to that key must be written after this script. The attributes add up as
// 0x80000000 + 0x20000000 + 0x20 = 0xA0000020; they sit in the number field, which is the one read
// for REG_DWORD. In the icon text, the negative number is a resource id, not a position.
const RegRow kFolderRows[] = {
    {CU, USER_NAMESPACE L"\\" FOLDER, 0, 0, nullptr, REG_SZ, L"WiFiDirect Objects", 0},
    CLASS_ROWS(FOLDER, L"VEK.FolderViewImpl", L"FolderViewImpl Class", L"WiFi Direct Devices"),
    {CR, L"CLSID\\" FOLDER L"\\DefaultIcon", 1, 2, nullptr, REG_SZ, L"shell32.dll,-19", 0},
    // SFGAO_HASSUBFOLDER | SFGAO_FOLDER | SFGAO_CANDELETE
    {CR, L"CLSID\\" FOLDER L"\\ShellFolder", 1, 2, L"Attributes", REG_DWORD, nullptr, 0xA0000020},
};

// The two REG_NONE rows only make their keys exist. The handler path keeps no level, so on
// unregistration all four of its keys go if they are empty.
const RegRow kContextMenuRows[] = {
    CLASS_ROWS(MENU, L"VEK.FolderViewImplContextMe", L"FolderViewImplContextMenu Class", L"FolderViewImplContextMenu Class"),
    {CR, L"CLSID\\" MENU L"\\ShellEx\\MayChangeDefaultMenu", 1, 2, nullptr, REG_NONE, nullptr, 0},
    {CR, L"VekWFDFolderViewType\\shellex\\ContextMenuHandlers\\" MENU, 0, 0, nullptr, REG_NONE, nullptr, 0},
};

} // namespace

// These constants are visible to other sources only because RegScripts.h declares them extern
// first; a plain const at namespace scope would be local. The counts are taken here, where the
// array sizes are known.
const RegScript kAppIdScript = {kAppIdRows, ARRAYSIZE(kAppIdRows)};
const RegScript kFolderScript = {kFolderRows, ARRAYSIZE(kFolderRows)};
const RegScript kContextMenuScript = {kContextMenuRows, ARRAYSIZE(kContextMenuRows)};
