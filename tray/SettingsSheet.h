#pragma once
// The local settings sheet: the adapter page (listen, group-owner wish) and the mode page
// (push button or a PIN of our own; clearing the persistent groups).
#include "Handle.h"
#include "PropertyPage.h"
#include "PropertySheet.h"

#include <array>
#include <string>

constexpr UINT_PTR TIMER_PERSISTENT_GROUPS = 10006;

class CQmWifiPSOptions : public PropertySheet {
public:
    explicit CQmWifiPSOptions(const std::wstring& caption) : PropertySheet(Kind::Sheet, caption) {}
};

// A tab of the sheet, titled with a string of the resource library.
class CSettingsPage : public PropertyPage {
public:
    CSettingsPage(UINT templateId, UINT titleId);
    PROPSHEETPAGEW Describe() override;

protected:
    // The user changed a setting of the page: the sheet enables Apply.
    void MarkChanged() const;
    // Set when OnInitDialog has put the stored settings into the controls.
    bool m_initialised = false;

private:
    std::wstring m_title;
};

class CQmWifiPPHardware : public CSettingsPage {
public:
    CQmWifiPPHardware();

protected:
    BOOL OnInitDialog() override;
    bool OnApply() override;
    bool OnCommand(WORD id, WORD code, HWND ctl) override;

private:
    std::wstring m_deviceName;
    DWORD m_networkOwnerIntent = 0;
    std::array<BYTE, 6> m_mac = {};
    UniqueIcon m_icon;
};

class CQMWifiMode : public CSettingsPage {
public:
    enum Mode { kNoMode = -1, kPushButton = 0, kPin = 1 };
    CQMWifiMode();

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    bool OnApply() override;
    void OnTimer(UINT_PTR id) override;
    bool OnCommand(WORD id, WORD code, HWND ctl) override;

private:
    bool ShowPin(const std::wstring& pin);
    void UpdatePersistentGroupControls();
    void OnPinModeClicked();
    void OnHidePinClicked();
    void OnGeneratePin();
    void OnPinChanged();
    void OnClearPersistentGroups();
    void SetPasswordChar();
    void KillGroupTimer();
    Mode SelectedMode() const;
    void ErrorBox(const std::wstring& text);

    std::wstring m_deviceName;
    std::wstring m_pinErrorText;
    std::wstring m_boxTitle;
    std::wstring m_pinInvalidText;
    UINT_PTR m_groupTimer = 0;
    UniqueIcon m_icon;
};

// The UI worker's entry: runs the sheet modally on the calling thread, without a parent;
// nothing without the resource library. Returns the sheet's result, -1 when none was shown.
INT_PTR RunSettingsSheet();
