// Opens the properties sheet of one seeded device, connected with an address, until it is closed: for screenshots.
#include "FakeTray.h"
#include "ShimItems.h"

#include "FolderCallbacks.h"
#include "LumbraWrapper.h"
#include "RegistryFixture.h"
#include "ResourceHandle.h"
#include "WifiPeerDevCfg.h"

#include "zrdpeersim.h"

// Seeds the registry with one device and its PIN, starts a fake tray that reports it connected,
// and opens its properties sheet. The settings keys are removed before and after, so neither an
// earlier run nor this one leaves its mark.
int wmain()
{
    zrdsim::UseOwnRadio(L"explorer-show");
    SetInstanceHandle(GetModuleHandleW(nullptr));
    OleInitialize(nullptr);
    RemoveSettingsKeys();
    const wchar_t mac[] = L"0a:1b:2c:3d:4e:5f";
    std::wstring path = std::wstring(kWfdDevicesKey) + L"\\" + mac;
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const wchar_t name[] = L"Alpha-Phone";
    DWORD period = CWifiPeerDevCfg::kUnlimitedPeriod, mode = 1;
    // REG_SZ data includes the terminator: sizeof counts 12 characters, 24 bytes, for this name.
    RegSetValueExW(key, L"DeviceName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof(name));
    RegSetValueExW(key, L"AuthnPeriod", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&period), sizeof(period));
    RegSetValueExW(key, L"SecurityMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof(mode));
    RegCloseKey(key);
    bool invalid = false;
    CLumbraWrapper::GetInstance()->WritePIN(false, invalid, mac, L"12345670", false);
    {
        // The tray object lives in this scope, so it is there while the sheet asks for the status.
        auto tray = StartTray(kConnected, L"192.168.49.7");
        s_OnProperties(MacItems(1, mac, name).Get(), nullptr);
    }
    RemoveSettingsKeys();
    OleUninitialize();
    return 0;
}
