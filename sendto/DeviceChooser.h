// The device chooser: a one-page wizard that lists the devices that can receive the files.
#pragma once
#include "Handle.h"
#include "CmnPageSetup.h"
#include "ListView.h"
#include "NamedPipeClntIntf.h"
#include "PropertyPage.h"

#include <string>

// Shows the devices in array order under the title; the chosen index, or -1 when cancelled.
// A stop event, when given, closes the chooser as cancelled once it is signalled.
int RunDeviceChooser(const RemoteDevices& devices, const std::wstring& title, HANDLE stopEvent = nullptr);

// Name padded to 45 characters, as the list shows it.
std::wstring DeviceItemText(const std::wstring& name);
// Where the item with this index stands: two to a row, rows 48 pixels apart.
POINT DeviceItemPosition(int index);

class CFTPDevDispList : public ListView {
public:
    void SetImageList();
    void SetupColumns();
    void AddDevice(const std::wstring& name);
};

class CConnDevDispPage : public PropertyPage {
public:
    explicit CConnDevDispPage(const RemoteDevices& devices);

    int SelectedIndex = -1;

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    LRESULT OnNotify(int id, NMHDR* hdr) override;

private:
    void OnItemChanged(const NMLISTVIEW& change);

    std::wstring m_cancelText, m_nextText;
    CFTPDevDispList m_deviceList;
    const RemoteDevices& m_devices;
    PageHelpLink m_link;
};
