#pragma once
// The dialog that asks the user to accept or reject a push-button connection request.
#include "Dialog.h"
#include "zrdpeerapi.h"

#include <string>

class CWifiWrapperInterface;

class CWFDAccRej : public Dialog {
public:
    // The request is copied whole; the queued one stays with the caller.
    CWFDAccRej(CWifiWrapperInterface& linkManager, const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE& request);

    // The requesting device's name as the dialog shows it: up to its first backslash.
    static std::wstring ShownName(const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE& request);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { OnAccept(); }
    void OnCancel() override { OnReject(); }

private:
    void OnAccept();
    void OnReject();

    CWifiWrapperInterface& m_linkManager;
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE m_request;
};
