// The properties command: the sheet for the first selected device, and the sheet's OK button.
#include "DeviceProperties.h"

#include "CorvaneModule.h"
#include "FolderCallbacks.h"
#include "LumbraWrapper.h"
#include "MacText.h"
#include "ResourceHandle.h"
#include "ShellItemMac.h"
#include "TobrinthWrapper.h"
#include "Trace.h"
#include "TraceText.h"
#include "WifiPeerDevCfg.h"

namespace corvane {

namespace {

constexpr UINT_PTR kOkHookId = 0x0C0A;

// SecurityMode of the device's key; a key or value that cannot be read counts as 0.
DWORD ReadSecurityMode(const std::wstring& path)
{
    DWORD mode = 0, size = sizeof(mode);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"SecurityMode", RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY,
                     nullptr, &mode, &size) != ERROR_SUCCESS)
        mode = 0;
    return mode;
}

} // namespace

PROPSHEETPAGEW TitledPage(PROPSHEETPAGEW page, const std::wstring& title)
{
    page.dwFlags &= ~PSP_HASHELP;
    page.dwFlags |= PSP_USETITLE;
    page.pszTitle = title.c_str();
    return page;
}

CQmWifiPSOptions::CQmWifiPSOptions(const std::wstring& caption, HWND, UINT)
    : PropertySheet(Kind::Sheet, caption)
{
    WFDTrace(false, "Inside CQmWifiPSOptions::Constr\n");
    SetResourceHandle(GetInstanceHandle());
}

CQmWifiPSOptions::~CQmWifiPSOptions()
{
    if (m_hooked) RemoveWindowSubclass(m_hooked, OkProc, kOkHookId);
}

void CQmWifiPSOptions::AddGeneralPage(CQmWifiPPHardware& page)
{
    m_general = &page;
    AddPage(page);
}

void CQmWifiPSOptions::HookOk(HWND sheet)
{
    if (m_hooked == sheet) return;
    m_hooked = sheet;
    SetWindowSubclass(sheet, OkProc, kOkHookId, reinterpret_cast<DWORD_PTR>(this));
}

// The OK button reaches us before the pages apply.
LRESULT CALLBACK CQmWifiPSOptions::OkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR ref)
{
    auto* self = reinterpret_cast<CQmWifiPSOptions*>(ref);
    if (msg == WM_COMMAND && LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) self->OnOK();
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, OkProc, kOkHookId);
        self->m_hooked = nullptr;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

void CQmWifiPSOptions::OnOK()
{
    BYTE mac[6];
    if (!m_general || m_general->GetKeepDevice(mac)) return;
    // No confirmation and no message on failure; the PIN page then writes nothing, so
    // that no nameless device is left behind.
    m_removing = true;
    if (CLumbraWrapper* wrapper = PinnedWrapper()) wrapper->RemoveDeviceInRegistry(mac);
}

} // namespace corvane

using namespace corvane;

HRESULT s_OnProperties(IShellItemArray* items, IBindCtx*)
{
    std::wstring caption, generalTitle, pinTitle;
    {
        TobrinthWrapper library;
        caption = LoadStr(134);
        generalTitle = LoadStr(154);
        pinTitle = LoadStr(186);
    }
    // Templates and icons come from this library.
    SetResourceHandle(GetInstanceHandle());
    BYTE mac[6];
    std::wstring name, macText;
    if (!getNameMacFromIShellItemArray(items, mac, name) || !FormatMacText(mac, macText)) return S_OK;
    std::wstring path = std::wstring(kWfdDevicesKey) + L"\\" + macText;
    DWORD mode = ReadSecurityMode(path);
    WFDTrace(false, "CQMWifiMode: Opening registry key:%s,%d\n", TraceText(path).c_str(), int(mode));

    CQmWifiPSOptions sheet(caption, nullptr, 0);
    CQmWifiPPHardware general;
    general.SetDevice(name, mac);
    general.SetTitle(generalTitle);
    sheet.AddGeneralPage(general);
    CQMWifiMode pinPage;
    if (mode == 1) {
        pinPage.SetDevice(name, macText);
        pinPage.SetTitle(pinTitle);
        sheet.AddPage(pinPage);
    }
    sheet.DoModal(nullptr);
    return S_OK;
}
