// Rows of the registry scripts; NoRemove counts leading levels, ForceRemove names a level.
#include "RegScripts.h"

#define FOLDER L"{EB426932-E80C-48EF-BC3D-ECF1C8EAC935}"
#define MENU L"{BE968F77-2A48-444A-91E2-4AFF1F9DBDAD}"
#define APPID L"{4E949994-8727-4C83-91B9-A36B288D9CA7}"
#define LIBID L"{39EBD776-9F79-42E5-A9E5-2B0C04367BD0}"
#define CPL_NAMESPACE L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace"
#define USER_NAMESPACE L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace"

namespace {

constexpr RegRoot CR = RegRoot::ClassesRoot;
constexpr RegRoot CU = RegRoot::CurrentUser;
constexpr RegRoot LM = RegRoot::LocalMachine;

const RegRow kAppIdRows[] = {
    {CR, L"AppID\\" APPID, 1, 0, nullptr, REG_SZ, L"Corvane", 0},
    {CR, L"AppID\\Corvane.DLL", 1, 0, L"AppID", REG_SZ, L"%APPID%", 0},
    {LM, CPL_NAMESPACE L"\\" FOLDER, 7, 8, nullptr, REG_SZ, L"Wi-Fi Direct Devices", 0},
};

const RegRow kFolderRows[] = {
    {CU, USER_NAMESPACE L"\\" FOLDER, 0, 0, nullptr, REG_SZ, L"WiFiDirect Objects", 0},
    {CR, L"VEK.FolderViewImpl.1", 0, 0, nullptr, REG_SZ, L"FolderViewImpl Class", 0},
    {CR, L"VEK.FolderViewImpl.1\\CLSID", 0, 0, nullptr, REG_SZ, FOLDER, 0},
    {CR, L"VEK.FolderViewImpl", 0, 0, nullptr, REG_SZ, L"FolderViewImpl Class", 0},
    {CR, L"VEK.FolderViewImpl\\CLSID", 0, 0, nullptr, REG_SZ, FOLDER, 0},
    {CR, L"VEK.FolderViewImpl\\CurVer", 0, 0, nullptr, REG_SZ, L"VEK.FolderViewImpl.1", 0},
    {CR, L"CLSID\\" FOLDER, 1, 2, nullptr, REG_SZ, L"WiFi Direct Devices", 0},
    {CR, L"CLSID\\" FOLDER L"\\ProgID", 1, 2, nullptr, REG_SZ, L"VEK.FolderViewImpl.1", 0},
    {CR, L"CLSID\\" FOLDER L"\\VersionIndependentProgID", 1, 2, nullptr, REG_SZ, L"VEK.FolderViewImpl", 0},
    {CR, L"CLSID\\" FOLDER L"\\InprocServer32", 1, 2, nullptr, REG_SZ, L"%MODULE%", 0},
    {CR, L"CLSID\\" FOLDER L"\\InprocServer32", 1, 2, L"ThreadingModel", REG_SZ, L"Apartment", 0},
    {CR, L"CLSID\\" FOLDER L"\\TypeLib", 1, 2, nullptr, REG_SZ, LIBID, 0},
    {CR, L"CLSID\\" FOLDER L"\\DefaultIcon", 1, 2, nullptr, REG_SZ, L"shell32.dll,-19", 0},
    // SFGAO_HASSUBFOLDER | SFGAO_FOLDER | SFGAO_CANDELETE
    {CR, L"CLSID\\" FOLDER L"\\ShellFolder", 1, 2, L"Attributes", REG_DWORD, nullptr, 0xA0000020},
};

const RegRow kContextMenuRows[] = {
    {CR, L"VEK.FolderViewImplContextMe.1", 0, 0, nullptr, REG_SZ, L"FolderViewImplContextMenu Class", 0},
    {CR, L"VEK.FolderViewImplContextMe.1\\CLSID", 0, 0, nullptr, REG_SZ, MENU, 0},
    {CR, L"VEK.FolderViewImplContextMe", 0, 0, nullptr, REG_SZ, L"FolderViewImplContextMenu Class", 0},
    {CR, L"VEK.FolderViewImplContextMe\\CLSID", 0, 0, nullptr, REG_SZ, MENU, 0},
    {CR, L"VEK.FolderViewImplContextMe\\CurVer", 0, 0, nullptr, REG_SZ, L"VEK.FolderViewImplContextMe.1", 0},
    {CR, L"CLSID\\" MENU, 1, 2, nullptr, REG_SZ, L"FolderViewImplContextMenu Class", 0},
    {CR, L"CLSID\\" MENU L"\\ProgID", 1, 2, nullptr, REG_SZ, L"VEK.FolderViewImplContextMe.1", 0},
    {CR, L"CLSID\\" MENU L"\\VersionIndependentProgID", 1, 2, nullptr, REG_SZ, L"VEK.FolderViewImplContextMe", 0},
    {CR, L"CLSID\\" MENU L"\\InprocServer32", 1, 2, nullptr, REG_SZ, L"%MODULE%", 0},
    {CR, L"CLSID\\" MENU L"\\InprocServer32", 1, 2, L"ThreadingModel", REG_SZ, L"Apartment", 0},
    {CR, L"CLSID\\" MENU L"\\TypeLib", 1, 2, nullptr, REG_SZ, LIBID, 0},
    {CR, L"CLSID\\" MENU L"\\ShellEx\\MayChangeDefaultMenu", 1, 2, nullptr, REG_NONE, nullptr, 0},
    {CR, L"VekWFDFolderViewType\\shellex\\ContextMenuHandlers\\" MENU, 0, 0, nullptr, REG_NONE, nullptr, 0},
};

} // namespace

const RegScript kAppIdScript = {kAppIdRows, ARRAYSIZE(kAppIdRows)};
const RegScript kFolderScript = {kFolderRows, ARRAYSIZE(kFolderRows)};
const RegScript kContextMenuScript = {kContextMenuRows, ARRAYSIZE(kContextMenuRows)};
