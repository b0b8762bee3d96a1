#pragma once
// The small modeless window that shows which remembered device is being connected.
#include "Dialog.h"

#include <string>

class CWifiWrapperInterface;

class CConnProgDlg : public Dialog {
public:
    static constexpr UINT_PTR TIMER_CONN_PROGRESS = 10002;
    static constexpr int kTicks = 150;

    CConnProgDlg(CWifiWrapperInterface& linkManager, std::wstring deviceName);
    ~CConnProgDlg() override;

    void SetOwnerWindow(HWND owner) { m_owner = owner; }
    // Creates the window, top-level without an owner, with its texts and the running bar.
    // False when it cannot be made or has no texts; the caller then deletes the object.
    bool Create(HWND parent);
    // The link manager's factory: the window for a device, or null.
    static HWND CreateFor(CWifiWrapperInterface& linkManager, const std::wstring& deviceName, HWND owner);

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnOK() override;
    void OnCancel() override;
    void OnFinalMessage() override;

private:
    LRESULT OnSetDeviceText();
    void KillTickTimer();

    CWifiWrapperInterface& m_linkManager;
    std::wstring m_deviceName;
    UINT_PTR m_timer = 0;
    int m_ticks = 0;
    HWND m_owner = nullptr;
    HWND m_parent = nullptr;
    HWND m_window = nullptr; // kept for the link manager to forget after the last message
};
