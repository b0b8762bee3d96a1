// The device properties sheet: a general page with state, address and keep-device box, and a PIN page.
#pragma once
#include <windows.h>

#include "PropertyPage.h"
#include "PropertySheet.h"

#include <string>

namespace corvane {

class CQmWifiPPHardware;

class CQmWifiPSOptions : public PropertySheet {
public:
    CQmWifiPSOptions(const std::wstring& caption, HWND parent, UINT firstPage);
    ~CQmWifiPSOptions();

    // Page 0: the page asked at OK whether the device stays.
    void AddGeneralPage(CQmWifiPPHardware& page);
    // The general page hooks the sheet's OK button once the sheet window exists.
    void HookOk(HWND sheet);
    // True once OK has removed the device: nothing may be written for it any more.
    bool Removing() const { return m_removing; }

protected:
    virtual void OnOK();

private:
    static LRESULT CALLBACK OkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR self);

    HWND m_hooked = nullptr;
    bool m_removing = false;
    CQmWifiPPHardware* m_general = nullptr;
};

class CQmWifiPPHardware : public PropertyPage {
public:
    static constexpr UINT_PTR TIMER_DEVICE_STATUS = 20001;
    static constexpr UINT_PTR TIMER_REMOTE_ADDRESS = 20002;

    CQmWifiPPHardware() : PropertyPage(204) {}
    void SetDevice(const std::wstring& name, const BYTE mac[6]);
    void SetTitle(const std::wstring& title) { m_title = title; }
    // The page's MAC; true when box 214 (keep device) is checked.
    bool GetKeepDevice(BYTE mac[6]) const;
    PROPSHEETPAGEW Describe() override;

protected:
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

private:
    void ShowAddress(const std::wstring& text);
    void OnAddressTimer();

    BYTE m_mac[6] = {};
    std::wstring m_name;
    std::wstring m_notConnected;  // string 183
    std::wstring m_ip;
    std::wstring m_lookingUp;     // string 443
    UINT_PTR m_statusTimer = 0;
    UINT_PTR m_addressTimer = 0;
    std::wstring m_title;
};

class CQMWifiMode : public PropertyPage {
public:
    CQMWifiMode() : PropertyPage(210) {}
    void SetDevice(const std::wstring& name, const std::wstring& macText);
    void SetTitle(const std::wstring& title) { m_title = title; }
    bool ShowPin(const std::wstring& pin);
    PROPSHEETPAGEW Describe() override;

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND ctl) override;
    bool OnApply() override;

private:
    void OnHidePinClicked();
    bool Refuse();

    std::wstring m_name;
    std::wstring m_failText;  // string 190
    std::wstring m_boxTitle;  // string 122
    std::wstring m_macText;
    std::wstring m_pin;
    DWORD m_pinKnown = 0;
    std::wstring m_title;
};

// Page flags of both pages: no help button, the title from the page.
PROPSHEETPAGEW TitledPage(PROPSHEETPAGEW page, const std::wstring& title);

} // namespace corvane
