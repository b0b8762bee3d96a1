#pragma once
// The PIN-mode wizard for an incoming request with a PIN method: the PIN page, its success
// and failure pages and the sheet.
#include "TrayWizardPage.h"

#include "zrdpeerapi.h"

class CWifiWrapperInterface;

class CWifiPinDisplayPage : public CTrayWizardPage {
public:
    CWifiPinDisplayPage(WizardPageContext* context, const std::wstring& deviceName,
                        LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* request);
    ~CWifiPinDisplayPage() override;
    int State() const { return m_state; }

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    LRESULT OnWizardNext() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

private:
    void KillConnectTimer();
    void Unregister();

    CWifiWrapperInterface* m_linkManager;
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* m_request; // not owned
    UINT_PTR m_connTimer = 0;
    UniqueIcon m_cursor;
    UniqueIcon m_picture;
    int m_state = 0;
    std::wstring m_linkUpText;
};

class CWifiPinModeAddSuccPage : public CTrayWizardPage {
public:
    CWifiPinModeAddSuccPage(WizardPageContext* context, const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* request);

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    void OnLinkClick() override;

private:
    const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* m_request;
    UniqueIcon m_picture;
};

class CWifiPinModeAddFailPage : public CTrayWizardPage {
public:
    CWifiPinModeAddFailPage(WizardPageContext* context, const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* request);

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;

private:
    const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* m_request;
    UniqueIcon m_picture;
    UniqueIcon m_statusPicture;
};

class CWifiPinModeSheet : public PropertySheet {
public:
    explicit CWifiPinModeSheet(const std::wstring& title) : PropertySheet(Kind::Wizard, title, kWizardIconId) {}
};

// The UI worker's entry for a queued request with a PIN method: owner is the worker's main
// window; runs the wizard modally on the calling thread and returns the sheet's result.
INT_PTR RunPinModeWizard(WizardPageContext* context, HWND owner, LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* request);
