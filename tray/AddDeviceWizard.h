#pragma once
// The add-device wizard: the device list page, the success and failure pages and the sheet.
#include "ListView.h"
#include "Timing.h"
#include "TrayWizardPage.h"

#include <array>
#include <vector>

class CWifiWrapperInterface;

constexpr UINT_PTR TIMER_CONNECT = 10003;
constexpr UINT_PTR TIMER_DEVICE_SCAN = 10004;
constexpr UINT_PTR TIMER_CHECK_DISCOVERY = 10005;

// The discovered devices in two columns of icons. Each item keeps the MAC of its peer, so
// that the chosen device is found again after the peer list has shifted.
class CWifiDevDispList : public ListView {
public:
    using Mac = std::array<BYTE, 6>;
    void InitColumns();
    void InitImageLists(HMODULE module);
    void AddDevice(int peerIndex, const std::wstring& name);
    // An item just inserted (by us or by the device handler): padded name, position, MAC.
    void PlaceItem(int item, int peerIndex, const Mac& mac);
    void ForgetItems() { m_macs.clear(); }
    bool ItemMac(int item, Mac& mac) const;

private:
    // The list view destroys its image lists with itself (no shared-image-list style).
    std::vector<Mac> m_macs;
};

// The device the wizard last tried, by MAC, shared by the three pages of one run: the result
// pages name it even when the peer list has shifted under the context's index.
struct AddDeviceChoice {
    CWifiDevDispList::Mac Mac = {};
    bool Known = false;
    std::wstring Name; // as the list showed it, for a peer that has left the list since

};

class CWifiDevDispPage : public CTrayWizardPage {
public:
    explicit CWifiDevDispPage(WizardPageContext* context, AddDeviceChoice* choice = nullptr);
    ~CWifiDevDispPage() override;
    void SetSendTo(bool sendTo) { m_sendTo = sendTo; }
    int State() const { return m_state; }

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    LRESULT OnWizardNext() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id) override;
    LRESULT OnNotify(int id, NMHDR* hdr) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

private:
    void CheckDiscovery();
    LRESULT SetupTryAgainDialog(int variant);
    LRESULT StartDeviceScan();
    bool ConnectToSelectedDevice(const std::wstring& name, const CWifiDevDispList::Mac* mac, int& index);
    void KillAllTimers();
    void StartTimer(UINT_PTR id, Timing timing);
    bool DiscoveryRunning() const;
    void OnItemInserted(const NMLISTVIEW* item);
    void OnItemsDeleted();
    void OnItemChanged(const NMLISTVIEW* item);
    void SetButtons(DWORD flags);
    void Unregister();

    CWifiWrapperInterface* m_linkManager;
    AddDeviceChoice* m_choice;
    CWifiDevDispList m_list;
    UniqueIcon m_statusPicture;
    UniqueIcon m_devicePicture;
    UniqueIcon m_cursor;
    UniqueGdiObject m_pinFont;
    int m_state = 0;
    int m_selectedPeerIndex = -1;
    UINT_PTR m_connTimer = 0;
    UINT_PTR m_devScanTimer = 0;
    UINT_PTR m_checkTimer = 0;
    bool m_sendTo = false;
    bool m_localPinMode = false;
    std::wstring m_linkUpText;
    // The user's pick while the device handler refills the list: found again by its MAC.
    CWifiDevDispList::Mac m_pick = {};
    bool m_hasPick = false;
    bool m_pickPending = false;
    bool m_pickHadNext = false;
    bool m_nextEnabled = false;
    bool m_restoringPick = false;
};

class CWifiAddSuccPage : public CTrayWizardPage {
public:
    explicit CWifiAddSuccPage(WizardPageContext* context, const AddDeviceChoice* choice = nullptr);
    void SetSendTo(bool sendTo) { m_sendTo = sendTo; }

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    void OnLinkClick() override;

private:
    const AddDeviceChoice* m_choice;
    bool m_sendTo = false;
    UniqueIcon m_picture;
};

class CWifiAddFailPage : public CTrayWizardPage {
public:
    explicit CWifiAddFailPage(WizardPageContext* context, const AddDeviceChoice* choice = nullptr);

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;

private:
    const AddDeviceChoice* m_choice;
    UniqueIcon m_picture;
    UniqueIcon m_statusPicture;
};

class CWifiAddSheet : public PropertySheet {
public:
    explicit CWifiAddSheet(const std::wstring& title) : PropertySheet(Kind::Wizard, title, kWizardIconId) {}
};

// The UI worker's entry: runs the wizard modally on the calling thread (mode 0 for the menu's
// and the device explorer's add, send-to for the file sender). Returns the sheet's result.
INT_PTR RunAddDeviceWizard(WizardPageContext* context, bool sendTo);
// The display name of the peer at index, empty when none is there.
std::wstring PeerDisplayName(int index, bool* found = nullptr);
// The name of the device the wizard tried: by the choice's MAC when it has one, else by the
// context's index; a chosen peer that has left the list keeps the name it was chosen by.
std::wstring TriedDeviceName(const WizardPageContext* context, const AddDeviceChoice* choice, bool& found);
