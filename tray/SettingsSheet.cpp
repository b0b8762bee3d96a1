// The local settings sheet: listen and group-owner wish, push button or PIN, persistent groups.
#include "SettingsSheet.h"

#include "CmnPageSetup.h"
#include "LumbraWrapper.h"
#include "RegistryPaths.h"
#include "SettingsIds.h"
#include "TextUtil.h"
#include "TobrinthIds.h"
#include "Trace.h"
#include "WifiCfg.h"
#include "WifiIntf.h"
#include "WifiRegKey.h"
#include "WifiWrapperInterface.h"

#include <cwchar>

namespace {

// Shows a two-tab property sheet for the local Wi-Fi settings and writes what the user changed to
// the registry and to the wrapper. RunSettingsSheet builds both pages on the stack and runs the
// sheet modally. Each page fills its controls in OnInitDialog from the wrapper, the registry and
// the string resources, and OnApply reads the controls back. The first page compares them with the
// live listen state and the intent it loaded; the second stores either push button or a PIN. A
// timer on the second page keeps the controls for saved groups in step with the registry until
// Apply or Cancel.
constexpr UINT kAdapterIconId = 144;
constexpr UINT kModeIconId = 140;
constexpr int kPinChars = 8;
constexpr int kPinCheckFrom = 4;
constexpr DWORD kPersistentGroupPollMs = 30000;

CLumbraWrapper& Wrapper() { return CWifiWrapperInterface::GetInstance()->Wrapper(); }

void SetText(HWND page, int id, const std::wstring& text) { ::SetDlgItemTextW(page, id, text.c_str()); }

bool Checked(HWND page, int id) { return ::IsDlgButtonChecked(page, id) == BST_CHECKED; }

// The local device name from properties 0 to 3; false when they cannot be read.
bool LocalDeviceName(std::wstring& name)
{
    // The four queries fill the same record one after another. The first failure ends the loop and
    // leaves the caller's name untouched.
    CWFDConfigData config;
    for (DWORD id = 0; id <= 3; ++id)
        if (!Wrapper().QueryWFDProperty(id, config)) return false;
    name = TrimText(config.DeviceName);
    return true;
}

// The header text: the name (in format when given), or the empty-name or unreadable text.
std::wstring NameText(const PageTexts& texts, std::wstring& name, UINT format)
{
    // The bare name also goes back through the name parameter, so callers can keep it apart from
    // the text shown. A format of 0 returns the name without a surrounding sentence.
    if (!LocalDeviceName(name)) return texts.Load(IDS_SETTINGS_UNREADABLE);
    if (name.empty()) return texts.Load(IDS_NO_NAME);
    return format ? FormatWithText(texts.Load(format), name) : name;
}

std::wstring GetText(HWND page, int id)
{
    HWND control = ::GetDlgItem(page, id);
    // The reported length leaves out the terminator, so the buffer gets one more character. The
    // resize then cuts it to the count really copied, which drops the terminator again; an empty
    // field gives an empty string.
    std::wstring text(::GetWindowTextLengthW(control) + 1, L'\0');
    text.resize(::GetWindowTextW(control, &text[0], static_cast<int>(text.size())));
    return text;
}

// The zero timeout makes this a poll: it returns at once with the state of the event.
bool Listening() { return ::WaitForSingleObject(Wrapper().ListenDiscoveryEvent(), 0) == WAIT_OBJECT_0; }

} // namespace

// ---- CQmWifiPPHardware ----

CSettingsPage::CSettingsPage(UINT templateId, UINT titleId) : PropertyPage(templateId)
{
    PageTexts texts;
    if (texts.Loaded()) m_title = texts.Load(titleId);
}

// pszTitle points into m_title, so the page object has to outlive the sheet's use of this
// structure. With an empty title the flag stays off and the template's own caption applies.
PROPSHEETPAGEW CSettingsPage::Describe()
{
    PROPSHEETPAGEW page = PropertyPage::Describe();
    if (!m_title.empty()) {
        page.dwFlags |= PSP_USETITLE;
        page.pszTitle = m_title.c_str();
    }
    return page;
}

void CSettingsPage::MarkChanged() const
{
    if (m_initialised) ::SendMessageW(GetSheetHwnd(), PSM_CHANGED, reinterpret_cast<WPARAM>(m_hwnd), 0);
}

CQmWifiPPHardware::CQmWifiPPHardware() : CSettingsPage(IDD_QM_WIFI_HARDWARE, IDS_GENERAL_TAB)
{
}

BOOL CQmWifiPPHardware::OnInitDialog()
{
    PageTexts texts;
    if (!texts.Loaded()) return TRUE;
    m_icon.Reset(LoadPageIcon(ProgramModule(), kAdapterIconId, 32));
    ::SendDlgItemMessageW(m_hwnd, IDC_HW_ICON, STM_SETIMAGE, IMAGE_ICON, (LPARAM)m_icon.Get());
    const struct { int id; UINT text; } labels[] = {
        {IDC_HW_NAME_LABEL, IDS_NAME_LABEL}, {IDC_HW_DEVICE_GROUP, IDS_DEVICE_GROUP},
        {IDC_HW_MAC_LABEL, IDS_MAC_LABEL}, {IDC_HW_IP_LABEL, IDS_IP_LABEL},
        {IDC_HW_VISIBILITY_GROUP, IDS_VISIBILITY_GROUP}, {IDC_HW_LISTEN, IDS_LISTENING},
        {IDC_HW_ROLE_GROUP, IDS_NETWORK_ROLE_GROUP}, {IDC_HW_GROUP_OWNER, IDS_PREFER_GROUP_OWNER},
    };
    for (const auto& label : labels) SetText(m_hwnd, label.id, texts.Load(label.text));
    SetText(m_hwnd, IDC_HW_DEVICE_NAME, NameText(texts, m_deviceName, 0));

    CMSFTWifiIntf intf;
    std::wstring ip, dhcp;
    if (!intf.ObtainLocalIPAddress(ip, dhcp) || ip.empty()) ip = L"0.0.0.0";
    LocalAdapterAddress address = {};
    if (intf.ObtainLocalAdapterDetails(address)) memcpy(m_mac.data(), address.mac, 6);
    wchar_t mac[64] = {};
    swprintf(mac, 64, L"%02X : %02X : %02X : %02X : %02X : %02X", m_mac[0], m_mac[1], m_mac[2], m_mac[3], m_mac[4], m_mac[5]);
    SetText(m_hwnd, IDC_HW_MAC, mac);
    bool connected = Wrapper().GetLocalDeviceConnectionStatus() == CLumbraWrapper::StatusConnected;
    SetText(m_hwnd, IDC_HW_IP, connected ? ip : texts.Load(IDS_NO_ADDRESS));

    CWifiLocalSettingsCfg settings;
    settings.Read();
    m_networkOwnerIntent = settings.NetworkOwnerIntent;
    ::CheckDlgButton(m_hwnd, IDC_HW_GROUP_OWNER, m_networkOwnerIntent == 1 ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hwnd, IDC_HW_LISTEN, Listening() ? BST_CHECKED : BST_UNCHECKED);
    m_initialised = true;
    return TRUE;
}

bool CQmWifiPPHardware::OnCommand(WORD id, WORD code, HWND ctl)
{
    if ((id == IDC_HW_LISTEN || id == IDC_HW_GROUP_OWNER) && code == BN_CLICKED) {
        MarkChanged();
        return true;
    }
    return CSettingsPage::OnCommand(id, code, ctl);
}

bool CQmWifiPPHardware::OnApply()
{
    CWifiWrapperInterface* lm = CWifiWrapperInterface::GetInstance();
    // The wish is compared with the state at the moment of Apply, not with the state when the page
    // opened. If listening was started or stopped elsewhere meanwhile, a matching wish makes no
    // call.
    bool listen = Checked(m_hwnd, IDC_HW_LISTEN), listening = Listening();
    if (!listen && listening) lm->StopDiscovery();
    if (listen && !listening) lm->StartListen();
    DWORD owner = Checked(m_hwnd, IDC_HW_GROUP_OWNER) ? 1 : 0;
    // The remembered intent moves on only after both writes succeed, so a failed write is tried
    // again at the next Apply.
    if (owner != m_networkOwnerIntent) {
        CWifiLocalSettingsCfg settings;
        // Reading first means the value not edited here is written back as it was stored.
        settings.Read();
        settings.NetworkOwnerIntent = owner;
        // Both values: a read stops at the first missing one, so an intent written without
        // ListenTime beside it would never be read back.
        if (settings.WriteOne(1) == ERROR_SUCCESS && settings.WriteOne(0) == ERROR_SUCCESS)
            m_networkOwnerIntent = owner;
        TraceInfo(L"GO Intent value: %d\n", owner);
        lm->ApplyLocalSettings();
    }
    return true;
}

// ---- CQMWifiMode ----

CQMWifiMode::CQMWifiMode() : CSettingsPage(IDD_QM_WIFI_MODE, IDS_SECURITY_TAB)
{
}

BOOL CQMWifiMode::OnInitDialog()
{
    ::SendDlgItemMessageW(m_hwnd, IDC_MODE_PIN_EDIT, EM_LIMITTEXT, kPinChars, 0);
    {
        PageTexts texts;
        if (!texts.Loaded()) return TRUE;
        m_pinErrorText = texts.Load(IDS_PIN_ERROR);
        m_boxTitle = texts.Load(IDS_APP_TITLE);
        m_pinInvalidText = texts.Load(IDS_PIN_INVALID);
        const struct { int id; UINT text; } labels[] = {
            {IDC_MODE_METHOD_GROUP, IDS_CONNECTION_METHOD_GROUP}, {IDC_MODE_PUSH_BUTTON, IDS_PUSH_BUTTON},
            {IDC_MODE_PUSH_TEXT, IDS_PUSH_BUTTON_EXPLANATION}, {IDC_MODE_PIN, IDS_PIN_MODE},
            {IDC_MODE_PIN_TEXT, IDS_PIN_MODE_EXPLANATION}, {IDC_MODE_PIN_LABEL, IDS_PIN_LABEL},
            {IDC_MODE_GENERATE, IDS_GENERATE_PIN}, {IDC_MODE_HIDE_PIN, IDS_HIDE_PIN},
            {IDC_MODE_SAVED_GROUP, IDS_SAVED_CONNECTIONS_GROUP}, {IDC_MODE_SAVED_TEXT, IDS_SAVED_CONNECTIONS_TEXT},
            {IDC_MODE_CLEAR, IDS_CLEAR_SAVED_CONNECTIONS},
        };
        for (const auto& label : labels) SetText(m_hwnd, label.id, texts.Load(label.text));
        SetText(m_hwnd, IDC_MODE_HEADER, NameText(texts, m_deviceName, IDS_MODE_HEADER));
    }
    m_icon.Reset(LoadPageIcon(ProgramModule(), kModeIconId, 32));
    ::SendDlgItemMessageW(m_hwnd, IDC_MODE_ICON, STM_SETIMAGE, IMAGE_ICON, (LPARAM)m_icon.Get());
    UpdatePersistentGroupControls();
    std::wstring pin;
    DWORD pinMode = 0;
    bool shown = Wrapper().ReadPIN(true, nullptr, pin, pinMode) && pinMode == 1 && !pin.empty() && ShowPin(pin);
    SecureZeroMemory(pin.data(), pin.size() * sizeof(wchar_t));
    if (!shown) ::CheckRadioButton(m_hwnd, IDC_MODE_PUSH_BUTTON, IDC_MODE_PIN, IDC_MODE_PUSH_BUTTON);
    m_groupTimer = ::SetTimer(m_hwnd, TIMER_PERSISTENT_GROUPS, kPersistentGroupPollMs, nullptr);
    m_initialised = true;
    return TRUE;
}

void CQMWifiMode::SetPasswordChar()
{
    HWND edit = GetItem(IDC_MODE_PIN_EDIT);
    ::SendMessageW(edit, EM_SETPASSWORDCHAR, Checked(m_hwnd, IDC_MODE_HIDE_PIN) ? L'*' : 0, 0);
    ::InvalidateRect(edit, nullptr, TRUE);
}

// The masking is set before the text, so a PIN to be hidden does not appear in clear first. A PIN
// of another length, say 4 characters, returns false and leaves the edit field and the radio
// buttons as they were.
bool CQMWifiMode::ShowPin(const std::wstring& pin)
{
    SetPasswordChar();
    if (pin.size() != kPinChars) return false;
    SetText(m_hwnd, IDC_MODE_PIN_EDIT, pin);
    ::CheckRadioButton(m_hwnd, IDC_MODE_PUSH_BUTTON, IDC_MODE_PIN, IDC_MODE_PIN);
    return true;
}

void CQMWifiMode::UpdatePersistentGroupControls()
{
    // A settings key that cannot be opened counts as having no saved groups, which hides the
    // controls.
    CWifiRegKey settings;
    bool any = settings.Open(HKEY_LOCAL_MACHINE, kWfdSettingsKey, KEY_READ) == ERROR_SUCCESS &&
               settings.HasSubKeys(L"PersistentNetwork");
    for (int id : {IDC_MODE_METHOD_GROUP, IDC_MODE_SAVED_GROUP, IDC_MODE_SAVED_TEXT, IDC_MODE_CLEAR})
        ::ShowWindow(GetItem(id), any ? SW_SHOW : SW_HIDE);
}

void CQMWifiMode::OnTimer(UINT_PTR id)
{
    // KillTimer does not remove a WM_TIMER already in the queue; the test of m_groupTimer drops
    // such a late one.
    if (id == TIMER_PERSISTENT_GROUPS && m_groupTimer) UpdatePersistentGroupControls();
}

bool CQMWifiMode::OnCommand(WORD id, WORD code, HWND ctl)
{
    switch (id) {
    case IDC_MODE_PUSH_BUTTON:
        if (code == BN_CLICKED) {
            SetText(m_hwnd, IDC_MODE_PIN_EDIT, std::wstring());
            MarkChanged();
        }
        return true;
    case IDC_MODE_PIN:
        if (code == BN_CLICKED) {
            OnPinModeClicked();
            MarkChanged();
        }
        return true;
    case IDC_MODE_HIDE_PIN:
        if (code == BN_CLICKED) OnHidePinClicked();
        return true;
    case IDC_MODE_GENERATE:
        if (code == BN_CLICKED) OnGeneratePin();
        return true;
    case IDC_MODE_PIN_EDIT:
        if (code == EN_CHANGE) {
            OnPinChanged();
            MarkChanged();
        }
        return true;
    case IDC_MODE_CLEAR:
        if (code == BN_CLICKED) OnClearPersistentGroups();
        return true;
    default:
        return CSettingsPage::OnCommand(id, code, ctl);
    }
}

void CQMWifiMode::OnPinModeClicked()
{
    std::wstring pin;
    DWORD pinMode = 0;
    // The stored mode is not looked at here: a PIN saved earlier is offered again even if push
    // button is the method in force. Without one the field stays as it is.
    if (!Wrapper().ReadPIN(true, nullptr, pin, pinMode) || pin.empty()) return;
    ShowPin(pin);
    SecureZeroMemory(pin.data(), pin.size() * sizeof(wchar_t));
}

void CQMWifiMode::OnHidePinClicked()
{
    SetPasswordChar();
    std::wstring text = GetText(m_hwnd, IDC_MODE_PIN_EDIT);
    SetText(m_hwnd, IDC_MODE_PIN_EDIT, text);
}

void CQMWifiMode::OnGeneratePin()
{
    std::wstring pin;
    // With no adapter, or when generation fails, the field is emptied instead of keeping an older
    // PIN. The new PIN is only shown here; OnApply stores it.
    if (Wrapper().GetAdapterCount() == 0 || !Wrapper().GenerateWpsPin(pin)) pin.clear();
    SetPasswordChar();
    SetText(m_hwnd, IDC_MODE_PIN_EDIT, pin);
}

void CQMWifiMode::OnPinChanged()
{
    std::wstring text = GetText(m_hwnd, IDC_MODE_PIN_EDIT);
    // Shorter input is left alone while the user is still typing. "0000" and "abcd" both convert
    // to 0 and bring up the error, while "0012" gives 12 and passes. This is only an early check;
    // WritePIN decides at Apply.
    if (text.size() >= kPinCheckFrom && wcstoul(text.c_str(), nullptr, 10) == 0) ErrorBox(m_pinErrorText);
}

void CQMWifiMode::OnClearPersistentGroups()
{
    CWifiRegKey settings;
    if (settings.Open(HKEY_LOCAL_MACHINE, kWfdSettingsKey, KEY_ALL_ACCESS) == ERROR_SUCCESS)
        settings.DeleteSubKeys(L"PersistentNetwork", true);
    // Withdraw them from the library too, so cleared credentials stop working at once.
    CWFDConfigData none;
    Wrapper().SetPersistentGroups(none);
    // Refreshes at once, so the user need not wait for the next timer tick.
    UpdatePersistentGroupControls();
}

// Can be called repeatedly: the zero marks the timer as gone, both here and for OnTimer.
void CQMWifiMode::KillGroupTimer()
{
    if (m_groupTimer) ::KillTimer(m_hwnd, m_groupTimer);
    m_groupTimer = 0;
}

void CQMWifiMode::OnCancel()
{
    KillGroupTimer();
}

CQMWifiMode::Mode CQMWifiMode::SelectedMode() const
{
    if (Checked(m_hwnd, IDC_MODE_PUSH_BUTTON)) return kPushButton;
    if (Checked(m_hwnd, IDC_MODE_PIN)) return kPin;
    return kNoMode;
}

void CQMWifiMode::ErrorBox(const std::wstring& text)
{
    ::MessageBoxW(m_hwnd, text.c_str(), m_boxTitle.c_str(), MB_ICONERROR);
}

bool CQMWifiMode::OnApply()
{
    std::wstring pin = GetText(m_hwnd, IDC_MODE_PIN_EDIT);
    // Polling ends whether or not the write below succeeds.
    KillGroupTimer();
    // Stays false unless a write succeeds, so no selection, an empty PIN and a failed write all
    // return false.
    bool applied = false;
    switch (SelectedMode()) {
    case kPushButton: {
        CWifiRegKey key;
        // Create also makes the key when it does not exist yet. Push button is stored as
        // SecurityMode 0.
        applied = key.Create(HKEY_LOCAL_MACHINE, kWfdLocalSettingsKey) == ERROR_SUCCESS &&
                  key.SetDWORDValue(0, L"SecurityMode") == ERROR_SUCCESS;
        break;
    }
    case kPin: {
        if (pin.empty()) {
            ErrorBox(m_pinErrorText);
            break;
        }
        bool invalid = false;
        // The invalid flag separates a rejected PIN from other failures and so picks the message.
        applied = Wrapper().WritePIN(true, invalid, nullptr, pin.c_str(), true);
        if (!applied) ErrorBox(invalid ? m_pinInvalidText : m_pinErrorText);
        break;
    }
    default:
        break;
    }
    // The cases leave by break, not return, so that this wipe is reached on each path.
    SecureZeroMemory(pin.data(), pin.size() * sizeof(wchar_t));
    return applied;
}

INT_PTR RunSettingsSheet()
{
    std::wstring caption;
    {
        PageTexts texts;
        if (!texts.Loaded()) return -1;
        caption = texts.Load(IDS_SETTINGS_CAPTION);
    }
    CQmWifiPPHardware hardware;
    CQMWifiMode mode;
    CQmWifiPSOptions sheet(caption);
    sheet.AddPage(hardware);
    sheet.AddPage(mode);
    return sheet.DoModal();
}
