// The general page: name, MAC, connection state and address of the device, and the keep-device box.
#include "DeviceProperties.h"
#include "PropertiesIds.h"

#include "ResourceHandle.h"
#include "TextUtil.h"
#include "Timing.h"
#include "TobrinthWrapper.h"
#include "Trace.h"
#include "TraceText.h"
#include "TrayRequests.h"
#include "WifiIntf.h"

#include <cwchar>

namespace corvane {

// Fills and refreshes the device page of the property sheet. SetDevice has to run before the page
// opens, because OnInitDialog shows the name and uses the MAC to ask the tray for the state. Two
// timers may follow: a repeating one enables or disables the keep box as the connection changes,
// and a single-shot one looks up an address the tray did not supply. An empty m_ip marks that the
// address is still unknown, and OnDestroy stops the timers that are still set.
void CQmWifiPPHardware::SetDevice(const std::wstring& name, const BYTE mac[6])
{
    m_name = name;
    memcpy(m_mac, mac, sizeof(m_mac));
}

bool CQmWifiPPHardware::GetKeepDevice(BYTE mac[6]) const
{
    memcpy(mac, m_mac, sizeof(m_mac));
    // Reads the control itself, so the page's window must still exist.
    return IsDlgButtonChecked(m_hwnd, IDC_KEEP_DEVICE) == BST_CHECKED;
}

PROPSHEETPAGEW CQmWifiPPHardware::Describe() { return TitledPage(PropertyPage::Describe(), m_title); }

BOOL CQmWifiPPHardware::OnInitDialog()
{
    SetResourceHandle(GetInstanceHandle());
    WFDTrace(false, "QmWifiPPHardware::Inside OnInitDialog\n");
    PropertyPage::OnInitDialog();
    // The cast is not checked at run time, so a sheet that hosts this page must be a
    // CQmWifiPSOptions.
    if (auto* sheet = static_cast<CQmWifiPSOptions*>(GetSheet())) sheet->HookOk(GetSheetHwnd());
    struct Text {
        UINT control, id;
    };
    const Text texts[] = {{IDC_DEVICE_GROUP, 156}, {IDC_MAC_LABEL, 157}, {IDC_NAME_LABEL, 158},
                          {IDC_KEEP_GROUP, 445},   {IDC_KEEP_DEVICE, 446}, {IDC_IP_LABEL, 185}};
    std::wstring loaded[_countof(texts)];
    {
        // The texts are loaded together while the wrapper lives, and it is gone before the tray is
        // asked.
        TobrinthWrapper library;
        m_notConnected = LoadStr(183);
        for (size_t i = 0; i < _countof(texts); ++i) loaded[i] = LoadStr(texts[i].id);
        m_lookingUp = LoadStr(443);
    }
    // Disabling the box later does not clear it, so GetKeepDevice still reports true for a
    // connected device whose box was left checked.
    CheckDlgButton(m_hwnd, IDC_KEEP_DEVICE, BST_CHECKED);
    SetDlgItemTextW(m_hwnd, IDC_NAME_TEXT, m_name.c_str());

    TrayStatus status = ObtainConnectionStatus(PipeRequestLock(), m_mac, m_ip);
    m_ip = TrimText(m_ip);
    for (size_t i = 0; i < _countof(texts); ++i) SetDlgItemTextW(m_hwnd, texts[i].control, loaded[i].c_str());
    WFDTrace(false, "QmWifiPPHardware::Remote Address obtained in connection status:%s\n", TraceText(m_ip).c_str());
    if (status == kTrayConnected) {
        EnableWindow(GetItem(IDC_KEEP_DEVICE), FALSE);
        // Connected, but no address yet: the lookup is left to a timer so that the page can open
        // with an interim text.
        if (m_ip.empty()) {
            WFDTrace(false, "QmWifiPPHardware::Starting the Timer to obtain remote IP Address\n");
            ShowAddress(m_lookingUp);
            m_addressTimer = SetTimer(m_hwnd, TIMER_REMOTE_ADDRESS, TimingMs(Timing::RemoteAddressDelay), nullptr);
        } else {
            ShowAddress(m_ip);
        }
    } else {
        ShowAddress(m_notConnected);
    }
    wchar_t mac[64];
    // Six pairs of digits and five separators of three characters make 27, well within the buffer.
    _snwprintf_s(mac, _countof(mac), _TRUNCATE, L"%02X : %02X : %02X : %02X : %02X : %02X", m_mac[0], m_mac[1],
                 m_mac[2], m_mac[3], m_mac[4], m_mac[5]);
    SetDlgItemTextW(m_hwnd, IDC_MAC_TEXT, mac);
    // Started whatever the state is now, so a later connection or disconnection reaches the box.
    m_statusTimer = SetTimer(m_hwnd, TIMER_DEVICE_STATUS, TimingMs(Timing::DeviceStatusPoll), nullptr);
    return TRUE;
}

void CQmWifiPPHardware::ShowAddress(const std::wstring& text) { SetDlgItemTextW(m_hwnd, IDC_IP_TEXT, text.c_str()); }

void CQmWifiPPHardware::OnTimer(UINT_PTR id)
{
    if (id == TIMER_DEVICE_STATUS) {
        // Only the box follows the poll; the address line keeps what it shows.
        std::wstring ip;
        // The address goes into a local string because a value in m_ip would keep the pending
        // lookup from running.
        TrayStatus status = ObtainConnectionStatus(PipeRequestLock(), m_mac, ip);
        EnableWindow(GetItem(IDC_KEEP_DEVICE), status != kTrayConnected);
    } else if (id == TIMER_REMOTE_ADDRESS && m_ip.empty()) {
        OnAddressTimer();
    }
}

void CQmWifiPPHardware::OnAddressTimer()
{
    // SetTimer repeats until killed; stopping it first limits the lookup to one attempt.
    KillTimer(m_hwnd, TIMER_REMOTE_ADDRESS);
    WFDTrace(false, "Remote Address being obtained in OnTimer\n");
    CMSFTWifiIntf intf;
    std::wstring ip;
    if (intf.ObtainRemoteIPAddress(m_mac, m_name, ip, 1, false, true) && !ip.empty()) {
        m_ip = ip;
        ShowAddress(m_ip);
        WFDTrace(true, "Remote Address obtained in OnTimer:%s\n", TraceText(m_ip).c_str());
    } else {
        ShowAddress(m_notConnected);
        WFDTrace(true, "Failed to obtain Remote Address in OnTimer\n");
    }
    m_addressTimer = 0;
}

void CQmWifiPPHardware::OnDestroy()
{
    // Zero means the timer was not set or, for the address timer, has already finished.
    if (m_statusTimer) KillTimer(m_hwnd, TIMER_DEVICE_STATUS);
    if (m_addressTimer) KillTimer(m_hwnd, TIMER_REMOTE_ADDRESS);
    m_statusTimer = 0;
    m_addressTimer = 0;
}

} // namespace corvane
