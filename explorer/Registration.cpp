// DllRegisterServer, DllUnregisterServer and DllInstall: scripts, type library, schema and category.
#include "CorvaneGuids.h"
#include "CorvaneModule.h"
#include "RegScripts.h"

#include <oleauto.h>
#include <propsys.h>
#include <shlwapi.h>

#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

constexpr char kCategoryValue[] = "System.ControlPanel.Category";

bool g_perUser = false;

// The thread locale is the system default while the scripts run.
class SystemLocale {
public:
    SystemLocale() : m_saved(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
    ~SystemLocale() { SetThreadLocale(m_saved); }

private:
    LCID m_saved;
};

// Script order of the object map: the context menu, then the folder.
const RegScript* const kClassScripts[] = {&kContextMenuScript, &kFolderScript};

// The per-user forms are missing from some headers: look them up.
template <class Fn>
Fn OleAutProc(const char* name)
{
    HMODULE oleaut = GetModuleHandleW(L"oleaut32.dll");
    return oleaut ? reinterpret_cast<Fn>(GetProcAddress(oleaut, name)) : nullptr;
}

HRESULT RegisterTypeLibrary(const std::wstring& path)
{
    ComPtr<ITypeLib> typeLib;
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &typeLib);
    if (FAILED(hr)) return hr;
    std::wstring copy = path;
    if (g_perUser) {
        using Fn = HRESULT(WINAPI*)(ITypeLib*, OLECHAR*, OLECHAR*);
        if (auto reg = OleAutProc<Fn>("RegisterTypeLibForUser")) return reg(typeLib.Get(), &copy[0], nullptr);
    }
    return RegisterTypeLib(typeLib.Get(), &copy[0], nullptr);
}

HRESULT UnregisterTypeLibrary()
{
    if (g_perUser) {
        using Fn = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);
        if (auto unreg = OleAutProc<Fn>("UnRegisterTypeLibForUser")) return unreg(LIBID_CorvaneLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN64);
    }
    HRESULT hr = UnRegisterTypeLib(LIBID_CorvaneLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN64);
    return hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_CANTLOADLIBRARY ? S_OK : hr;
}

// The schema file lies beside the library; it is named by full path, never by the current folder.
std::wstring SchemaPath()
{
    std::wstring path = CorvaneModulePath();
    size_t slash = path.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + kSchemaFileName;
}

std::wstring FolderClassKey(const Registrar& registrar, HKEY& root)
{
    std::wstring path = std::wstring(L"CLSID\\") + kFolderClsidText;
    root = registrar.RootKey(RegRoot::ClassesRoot, path);
    return path;
}

HRESULT WriteControlPanelCategory(const Registrar& registrar, HRESULT result)
{
    HKEY root = nullptr;
    std::wstring path = FolderClassKey(registrar, root);
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return result;
    LONG rc = RegSetValueExA(key, kCategoryValue, 0, REG_SZ, reinterpret_cast<const BYTE*>("3"), 2);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? result : E_FAIL;
}

// The category is not part of a script; it goes first so that the class key can empty out.
void RemoveControlPanelCategory(const Registrar& registrar)
{
    HKEY root = nullptr;
    std::wstring path = FolderClassKey(registrar, root);
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, kCategoryValue);
    RegCloseKey(key);
}

HRESULT RegisterClasses(const Registrar& registrar)
{
    SystemLocale locale;
    HRESULT hr = registrar.Register(kAppIdScript);
    for (const RegScript* script : kClassScripts)
        if (SUCCEEDED(hr)) hr = registrar.Register(*script);
    if (SUCCEEDED(hr)) hr = RegisterTypeLibrary(CorvaneModulePath());
    return hr;
}

} // namespace

STDAPI DllRegisterServer()
{
    Registrar registrar(CorvaneModulePath(), g_perUser);
    HRESULT hr = RegisterClasses(registrar);
    if (FAILED(hr)) return hr;
    hr = PSRegisterPropertySchema(SchemaPath().c_str());
    return WriteControlPanelCategory(registrar, hr);
}

STDAPI DllUnregisterServer()
{
    Registrar registrar(CorvaneModulePath(), g_perUser);
    HRESULT hr = S_OK;
    {
        SystemLocale locale;
        RemoveControlPanelCategory(registrar);
        for (const RegScript* script : kClassScripts)
            if (SUCCEEDED(hr)) hr = registrar.Unregister(*script);
        HRESULT typeLib = UnregisterTypeLibrary();
        if (SUCCEEDED(hr)) hr = typeLib;
        if (SUCCEEDED(hr)) hr = registrar.Unregister(kAppIdScript);
    }
    PSUnregisterPropertySchema(SchemaPath().c_str());
    return hr;
}

STDAPI DllInstall(BOOL install, LPCWSTR commandLine)
{
    // Five characters with the terminator: "user" only, in any case.
    bool saved = g_perUser;
    if (commandLine && _wcsnicmp(commandLine, L"user", 5) == 0) g_perUser = true;
    HRESULT hr = install ? DllRegisterServer() : DllUnregisterServer();
    if (install && FAILED(hr)) DllUnregisterServer();
    g_perUser = saved;
    return hr;
}
