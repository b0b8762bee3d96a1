// Corvane with the real Halcyx on the two machines of a test bed (run by TwoMachineTests.sh):
// Seed remembers the peer named by PEER_NAME and PEER_MAC; Listening waits until this machine's
// tray listens; Connect runs the folder's connect command for the peer, waits until the tray
// reports it connected, and prints the folder's rows.
#include "ShimItems.h"

#include "FolderCallbacks.h"
#include "FolderViewImpl.h"
#include "ShellItemMac.h"
#include "WifiPeerDevCfg.h"
#include "zrdpeersim.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::wstring Env(const wchar_t* name)
{
    wchar_t text[128] = {};
    GetEnvironmentVariableW(name, text, 128);
    return text;
}

std::wstring Cell(CFolderViewImpl& folder, PCUITEMID_CHILD id, UINT column)
{
    SHELLDETAILS d = {};
    if (FAILED(folder.GetDetailsOf(id, column, &d)) || d.str.uType != STRRET_WSTR) return L"?";
    std::wstring text = d.str.pOleStr;
    CoTaskMemFree(d.str.pOleStr);
    return text;
}

} // namespace

TEST(TwoMachineCorvane, Seed)
{
    std::wstring mac = Env(L"PEER_MAC"), name = Env(L"PEER_NAME");
    ASSERT_EQ(17u, mac.size());
    std::wstring path = std::wstring(kWfdDevicesKey) + L"\\" + mac;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    DWORD period = CWifiPeerDevCfg::kUnlimitedPeriod, mode = 0;
    RegSetValueExW(key, L"DeviceName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   DWORD((name.size() + 1) * sizeof(wchar_t)));
    RegSetValueExW(key, L"AuthnPeriod", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&period), sizeof(period));
    RegSetValueExW(key, L"SecurityMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof(mode));
    RegCloseKey(key);
}

// The tray answers a peer's link request only while it listens: its listen command starts a
// listen-only discovery on the radio, which the radio of this machine records.
TEST(TwoMachineCorvane, Listening)
{
    bool listening = false;
    for (DWORD start = GetTickCount(); !listening && GetTickCount() - start < 60000; Sleep(200))
        listening = zrdsim::CallSeen(L"LumbraWFDDiscoverStart listen=1");
    EXPECT_TRUE(listening) << "the tray did not start listening";
}

TEST(TwoMachineCorvane, Connect)
{
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    std::wstring mac = Env(L"PEER_MAC"), name = Env(L"PEER_NAME");
    auto items = MacItems(1, mac, name);
    // The tray answers once it runs; the link takes discovery and a group formation.
    TrayStatus status = kTrayUnreachable;
    for (DWORD start = GetTickCount(); status == kTrayUnreachable && GetTickCount() - start < 60000; Sleep(250))
        status = s_GetConnectionStatus(items.Get());
    // On the test bed Halcyx runs on A: a pipe it does not serve is a failure.
    ASSERT_NE(kTrayUnreachable, status) << "Halcyx does not answer on its server pipe";
    ASSERT_EQ(kTrayNotConnected, status);
    ASSERT_EQ(S_OK, s_OnConnect(items.Get(), nullptr));
    for (DWORD start = GetTickCount(); status != kTrayConnected && GetTickCount() - start < 180000; Sleep(1000))
        status = s_GetConnectionStatus(items.Get());
    printf("STATUS=%d\n", int(status));
    EXPECT_EQ(kTrayConnected, status);

    // The folder's rows, as its view shows them.
    CFolderViewImpl* folder = new CFolderViewImpl();
    PIDLIST_ABSOLUTE desktop = nullptr;
    ASSERT_EQ(S_OK, SHGetFolderLocation(nullptr, CSIDL_DESKTOP, nullptr, 0, &desktop));
    folder->Initialize(desktop);
    CoTaskMemFree(desktop);
    IEnumIDList* list = nullptr;
    bool listed = false;
    if (folder->EnumObjects(nullptr, SHCONTF_NONFOLDERS, &list) == S_OK) {
        PITEMID_CHILD id = nullptr;
        while (list->Next(1, &id, nullptr) == S_OK) {
            std::wstring rowName = Cell(*folder, id, 0), rowMac = Cell(*folder, id, 1);
            printf("ROW: %ls | %ls\n", rowName.c_str(), rowMac.c_str());
            listed = listed || rowName == name;
            CoTaskMemFree(id);
        }
        list->Release();
    }
    folder->Release();
    fflush(stdout);
    EXPECT_TRUE(listed);
    OleUninitialize();
}
