// The PIN page: the device's stored WPS PIN, masked or plain, and its change.
#include "DeviceProperties.h"
#include "PropertiesIds.h"

#include "LumbraWrapper.h"
#include "CorvaneModule.h"
#include "ResourceHandle.h"
#include "SecureBuffer.h"
#include "TextUtil.h"
#include "TobrinthWrapper.h"
#include "Trace.h"
#include "TraceText.h"

#include <cwctype>

namespace corvane {

namespace {

// Shows a device's PIN in an edit box and writes it back when the user has changed it. SetDevice
// supplies the name and MAC text before the dialog opens, OnInitDialog reads the PIN, and OnApply
// compares the box with the last known PIN in m_pin. Nothing is written unless ShowPin has set
// m_pinKnown, so a failed read cannot lead to a write. Local copies of the PIN are wiped after
// use.
constexpr size_t kPinChars = 8;

// A WPS PIN is 8 decimal digits; anything else is not stored.
bool IsPinText(const std::wstring& text)
{
    // The length test comes first, and only the ASCII digits pass: "12345670" is accepted,
    // "1234567" and "1234 567" are not.
    if (text.size() != kPinChars) return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

// The header line names the device in place of the text's one "%s"; the text is not a format.
std::wstring WithName(const std::wstring& text, const std::wstring& name)
{
    // Without a name the header stays empty. With "PIN of %s:" and "TV", the marker is found at 7
    // and the result is "PIN of TV:".
    if (name.empty()) return std::wstring();
    size_t at = text.find(L"%s");
    return at == std::wstring::npos ? text : text.substr(0, at) + name + text.substr(at + 2);
}

std::wstring WindowText(HWND hwnd)
{
    // The extra character is room for the terminator; the resize then cuts the string to the
    // number of characters really copied.
    std::wstring text(size_t(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(hwnd, &text[0], int(text.size()))));
    return text;
}

} // namespace

void CQMWifiMode::SetDevice(const std::wstring& name, const std::wstring& macText)
{
    m_name = name;
    m_macText = macText;
}

PROPSHEETPAGEW CQMWifiMode::Describe() { return TitledPage(PropertyPage::Describe(), m_title); }

BOOL CQMWifiMode::OnInitDialog()
{
    PropertyPage::OnInitDialog();
    // The box must be checked before ShowPin runs, because ShowPin takes the mask from it; the PIN
    // therefore starts out hidden.
    CheckDlgButton(m_hwnd, IDC_HIDE_PIN, BST_CHECKED);
    SendMessageW(GetItem(IDC_PIN_EDIT), EM_LIMITTEXT, kPinChars, 0);
    std::wstring header, label, hide;
    {
        TobrinthWrapper library;
        header = LoadStr(444);
        label = LoadStr(199);
        // The failure text and box title go into members because Refuse needs them after the
        // library wrapper of this scope is gone.
        m_failText = LoadStr(190);
        m_boxTitle = LoadStr(122);
        hide = LoadStr(191);
    }
    SetDlgItemTextW(m_hwnd, IDC_PIN_LABEL, label.c_str());
    SetDlgItemTextW(m_hwnd, IDC_HIDE_PIN, hide.c_str());
    SetDlgItemTextW(m_hwnd, IDC_PIN_HEADER, WithName(header, m_name).c_str());
    std::wstring pin;
    DWORD pinMode = 0;
    CLumbraWrapper* wrapper = PinnedWrapper();
    if (wrapper && wrapper->ReadPIN(false, m_macText.c_str(), pin, pinMode) && !pin.empty()) {
        m_pin = pin;
        ShowPin(m_pin);
    }
    WipeText(pin);
    return TRUE;
}

// A PIN of any length but 8 leaves the edit box and m_pinKnown as they were, which makes OnApply
// skip the write.
bool CQMWifiMode::ShowPin(const std::wstring& pin)
{
    HWND edit = GetItem(IDC_PIN_EDIT);
    SendMessageW(edit, EM_SETPASSWORDCHAR, IsDlgButtonChecked(m_hwnd, IDC_HIDE_PIN) == BST_CHECKED ? L'*' : 0, 0);
    if (pin.size() != kPinChars) return false;
    SetWindowTextW(edit, pin.c_str());
    m_pinKnown = 1;
    return true;
}

bool CQMWifiMode::OnCommand(WORD id, WORD code, HWND)
{
    if (id != IDC_HIDE_PIN || code != BN_CLICKED) return false;
    OnHidePinClicked();
    return true;
}

void CQMWifiMode::OnHidePinClicked()
{
    HWND edit = GetItem(IDC_PIN_EDIT);
    SendMessageW(edit, EM_SETPASSWORDCHAR, IsDlgButtonChecked(m_hwnd, IDC_HIDE_PIN) == BST_CHECKED ? L'*' : 0, 0);
    // The text comes from the box and not from m_pin, so an edit not yet applied survives the
    // toggle.
    std::wstring text = WindowText(edit);  // set again, so that it redraws
    SetWindowTextW(edit, text.c_str());
    WipeText(text);
}

bool CQMWifiMode::Refuse()
{
    MessageBoxW(m_hwnd, m_failText.c_str(), m_boxTitle.c_str(), MB_OK);
    return false;
}

bool CQMWifiMode::OnApply()
{
    WFDTrace(false, "CQMWifiMode::OnApply for %s\n", TraceText(m_macText).c_str());
    // The device is being removed by this OK: a PIN written now would bring its key back.
    auto* sheet = static_cast<CQmWifiPSOptions*>(GetSheet());
    if (sheet && sheet->Removing()) return true;
    if (!m_pinKnown) return true;
    std::wstring text = WindowText(GetItem(IDC_PIN_EDIT));
    // An emptied box is refused without a message, and the stored PIN stays.
    if (text.empty()) return false;
    bool accepted = true;
    if (text != m_pin) {
        std::wstring pin = TrimText(text);
        bool invalid = false;
        CLumbraWrapper* wrapper = PinnedWrapper();
        // The digit test stands first, so WritePIN is reached only with eight digits. m_pin
        // changes only after a successful write; after a refusal the same text still differs from
        // it and is tried again on the next apply.
        if (IsPinText(pin) && wrapper && wrapper->WritePIN(false, invalid, m_macText.c_str(), pin.c_str(), false)) {
            WipeText(m_pin);
            m_pin = pin;
        } else {
            accepted = Refuse();
        }
        WipeText(pin);
    }
    WipeText(text);
    return accepted;
}

} // namespace corvane
