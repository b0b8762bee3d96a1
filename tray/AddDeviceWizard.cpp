// The add-device wizard: discovery, the device list, the link to the chosen device and its outcome.
#include "AddDeviceWizard.h"

#include "MacText.h"
#include "TextUtil.h"
#include "TobrinthIds.h"
#include "Trace.h"
#include "TrayMessages.h"
#include "WifiWrapperInterface.h"
#include "WizardIds.h"

#include <algorithm>
#include <cstring>

namespace {

// Runs a three-page wizard that discovers devices, links to the one the user picks and shows the
// outcome. RunAddDeviceWizard shares one AddDeviceChoice: the device page fills it and the result
// pages read it. Timers and m_state drive the device page: 0 is choosing, 1 linking, 2 decided and
// -1 the try-again view, and OnWizardNext acts on that state whether the user or a timer pressed
// Next. Peer-list indexes can shift at any time, so a device is looked up again by MAC, or by
// exact name, before it is used.
constexpr size_t kListNameWidth = 45;
constexpr int kRowStep = 24;
constexpr int kSecondColumnX = 255;
constexpr int kPinLineHeight = 32;
// Limits both the repeated discovery starts and the polls for the discovery event in
// CheckDiscovery.
constexpr int kDiscoveryTries = 10;

CLumbraWrapper& Wrapper() { return CWifiWrapperInterface::GetInstance()->Wrapper(); }

// A null handle counts as not set. The zero time-out makes this a look, not a wait.
bool EventSet(HANDLE event) { return event && ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// The current peer-list index of the device with that MAC, else of the one with exactly that
// display name; -1 when neither is listed any more.
int FindPeer(const CWifiDevDispList::Mac* mac, const std::wstring& name)
{
    CLumbraWrapper& w = Wrapper();
    int byName = -1;
    // The count is asked again in each round and entries that cannot be fetched are skipped, so
    // the loop copes with a list that shrinks meanwhile.
    for (int i = 0; i < w.GetPeerCount(); ++i) {
        LumbraPeerPtr peer;
        if (!w.GetPeerAt(i, peer) || !peer) continue;
        // With a MAC given, names are never compared: a device that has gone yields -1 even if
        // another one bears the same name. Without a MAC the first exact name match wins.
        if (mac && memcmp(peer->DeviceMac, mac->data(), 6) == 0) return i;
        if (!mac && byName < 0 && !name.empty() && peer->DisplayName == name) byName = i;
    }
    return byName;
}

} // namespace

// The found flag tells a missing peer from one whose name is empty. A negative index is turned
// away before the list is asked, and found may be null.
std::wstring PeerDisplayName(int index, bool* found)
{
    LumbraPeerPtr peer;
    bool there = index >= 0 && Wrapper().GetPeerAt(index, peer) && peer;
    if (found) *found = there;
    return there ? peer->DisplayName : std::wstring();
}

// Prefers the name listed now for the chosen MAC, then the name remembered at the choice. The
// context's index is used only when no MAC is known, since it may point to another device by now.
std::wstring TriedDeviceName(const WizardPageContext* context, const AddDeviceChoice* choice, bool& found)
{
    found = false;
    if (choice && choice->Known) {
        LumbraPeerPtr peer;
        bool listed = Wrapper().FindPeerByMAC(choice->Mac.data(), peer) && peer;
        found = listed || !choice->Name.empty();
        return listed ? peer->DisplayName : choice->Name;
    }
    return context ? PeerDisplayName(context->SelectedPeerIndex, &found) : std::wstring();
}

// ---- CWifiDevDispList ----

void CWifiDevDispList::InitColumns()
{
    SetExtendedStyle(0);
    for (int i = 0; i < 2; ++i) InsertColumn(i, std::wstring(), 240);
}

void CWifiDevDispList::InitImageLists(HMODULE module)
{
    const int sizes[] = {128, 48};
    const int kinds[] = {LVSIL_NORMAL, LVSIL_SMALL};
    for (int i = 0; i < 2; ++i) {
        HIMAGELIST list = ImageList_Create(sizes[i], sizes[i], ILC_COLOR32 | ILC_MASK, 1, 0);
        // When no list can be created, the control keeps the one it has for that size.
        if (!list) continue;
        UniqueIcon icon(LoadPageIcon(module, kDevicePictureIconId, sizes[i]));
        // The image list stores its own copy, so the icon can be destroyed at the end of the
        // round.
        if (icon.Get()) ImageList_AddIcon(list, icon.Get());
        HIMAGELIST old = ListView_SetImageList(m_hwnd, list, kinds[i]);
        // Setting a list hands back the previous one, which has to be destroyed here or it would
        // leak.
        if (old) ImageList_Destroy(old);
    }
}

// The item data carries the peer index, which is separate from the item's place in the list. The
// insert message makes the control send LVN_INSERTITEM before it returns, and the page answers by
// calling PlaceItem.
void CWifiDevDispList::AddDevice(int peerIndex, const std::wstring& name)
{
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = GetItemCount();
    item.pszText = const_cast<wchar_t*>(name.c_str());
    item.lParam = peerIndex;
    ::SendMessageW(m_hwnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void CWifiDevDispList::PlaceItem(int item, int peerIndex, const Mac& mac)
{
    if (item < 0) return;
    // The new item is already counted, so this is the number of items that were there before it.
    int before = GetItemCount() - 1;
    std::wstring name = GetItemText(item);
    // Short names are padded to 45 characters. OnWizardNext trims the text again, because names
    // are compared exactly.
    if (name.size() < kListNameWidth) {
        name.resize(kListNameWidth, L' ');
        SetItemText(item, 0, name);
    }
    LVITEMW image = {};
    image.mask = LVIF_IMAGE;
    image.iItem = item;
    image.iImage = 0;
    ::SendMessageW(m_hwnd, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&image));
    // Lays items out in two columns, choosing the column by the number of earlier items and the
    // row by the peer index. Indexes 0 to 3 added in order land at (0,0), (255,0), (0,48) and
    // (255,48).
    POINT at = before % 2 == 0 ? POINT{0, kRowStep * peerIndex} : POINT{kSecondColumnX, kRowStep * peerIndex - kRowStep};
    BOOL placed = (BOOL)::SendMessageW(m_hwnd, LVM_SETITEMPOSITION32, item, (LPARAM)&at), data = TRUE;
    TraceInfo(L"Item Position set value:%d,%d,%d\n", peerIndex, placed, data);
    // Entry n must belong to list item n. Blank entries fill a gap, and inserting in the middle
    // moves later ones along just as the list view does.
    if ((size_t)item > m_macs.size()) m_macs.resize(item);
    m_macs.insert(m_macs.begin() + item, mac);
}

// Returns false and leaves mac alone for "nothing selected" (-1) and for items without an entry.
bool CWifiDevDispList::ItemMac(int item, Mac& mac) const
{
    if (item < 0 || (size_t)item >= m_macs.size()) return false;
    mac = m_macs[item];
    return true;
}

// ---- CWifiDevDispPage ----

CWifiDevDispPage::CWifiDevDispPage(WizardPageContext* context, AddDeviceChoice* choice)
    : CTrayWizardPage(IDD_WIFI_DEV_DISP_PAGE, context, IDS_DEVICE_LIST_HEADER),
      m_linkManager(CWifiWrapperInterface::GetInstance()), m_choice(choice)
{
}

CWifiDevDispPage::~CWifiDevDispPage()
{
    Unregister();
}

void CWifiDevDispPage::Unregister()
{
    // The check covers a page whose window was never created. Leaving the page, destroying its
    // window and the destructor can all come through here.
    if (m_hwnd) m_linkManager->UnregisterWizardPage(m_hwnd);
}

void CWifiDevDispPage::OnDestroy()
{
    KillAllTimers();
    Unregister();
}

BOOL CWifiDevDispPage::OnInitDialog()
{
    BringSheetForward();
    m_list.AttachItem(m_hwnd, IDC_DEVICE_LIST);
    m_list.DeleteAllItems();
    // The MAC entries run parallel to the items, so both are emptied together.
    m_list.ForgetItems();
    AttachLink(IDC_DEVICE_HELP_LINK);
    LOGFONTW font = {};
    HFONT base = reinterpret_cast<HFONT>(::SendDlgItemMessageW(m_hwnd, IDC_LOCAL_PIN_LINE, WM_GETFONT, 0, 0));
    // A control without a font of its own reports none; the default GUI font is then the base for
    // the bold, taller copy.
    if (!base || !::GetObjectW(base, sizeof(font), &font)) ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    font.lfWeight = FW_BOLD;
    font.lfHeight = kPinLineHeight;
    // The control does not take ownership of a font it is given, so the page must keep this one
    // while the control uses it.
    m_pinFont.Reset(::CreateFontIndirectW(&font));
    ::SendDlgItemMessageW(m_hwnd, IDC_LOCAL_PIN_LINE, WM_SETFONT, (WPARAM)m_pinFont.Get(), TRUE);
    m_list.InitImageLists(ProgramModule());
    m_list.InitColumns();
    return TRUE;
}

// Window timers repeat until killed, so the handlers call this first to make them fire once. The
// zeroed fields count too: OnTimer takes a non-zero m_connTimer as a sign that linking is under
// way.
void CWifiDevDispPage::KillAllTimers()
{
    for (UINT_PTR* timer : {&m_connTimer, &m_devScanTimer, &m_checkTimer}) {
        if (*timer && m_hwnd) ::KillTimer(m_hwnd, *timer);
        *timer = 0;
    }
}

// A timer that could not be set leaves its field at 0, which the rest of the page reads as not
// running.
void CWifiDevDispPage::StartTimer(UINT_PTR id, Timing timing)
{
    UINT_PTR started = ::SetTimer(m_hwnd, id, TimingMs(timing), nullptr);
    if (id == TIMER_CONNECT) m_connTimer = started;
    if (id == TIMER_DEVICE_SCAN) m_devScanTimer = started;
    if (id == TIMER_CHECK_DISCOVERY) m_checkTimer = started;
}

bool CWifiDevDispPage::DiscoveryRunning() const
{
    return EventSet(Wrapper().DiscoveryEvent());
}

bool CWifiDevDispPage::OnSetActive()
{
    KillAllTimers();
    std::wstring cancel, next, searching, instruction, help;
    {
        PageTexts texts;
        if (!texts.Loaded()) return false;
        cancel = texts.Load(IDS_CANCEL);
        next = texts.Load(IDS_NEXT);
        searching = texts.Load(IDS_STATUS_SEARCHING);
        instruction = texts.Load(IDS_DEVICE_LIST_INSTRUCTION);
        help = texts.Load(IDS_DEVICE_LIST_HELP_LINK);
        m_linkUpText = texts.Load(IDS_STATUS_CONNECTED);
    }
    PropertySheet* sheet = GetSheet();
    SetButtons(0);
    sheet->SetButtonText(PSWIZB_CANCEL, cancel);
    sheet->SetButtonText(PSWIZB_NEXT, next);
    m_state = 0;
    SetText(IDC_DEVICE_INSTRUCTION, instruction);
    SetText(IDC_DEVICE_HELP_LINK, help);
    SetText(IDC_DEVICE_STATUS, searching);
    if (!m_cursor.Get()) m_cursor.Reset(CCmnPageSetup().ShowAnimatedCursor(ProgramModule(), m_hwnd, IDC_BUSY_CURSOR));
    for (int id : {IDC_TRY_AGAIN_PICTURE, IDC_TRY_AGAIN_TEXT, IDC_PIN_EXPLANATION1, IDC_PIN_EXPLANATION2,
                   IDC_PIN_DEVICE_PICTURE, IDC_PIN_DEVICE_NAME, IDC_LOCAL_PIN_LINE})
        Show(id, false);
    m_linkManager->RegisterWizardPage(m_hwnd, m_list);
    if (!m_statusPicture.Get()) SetPicture(m_statusPicture, IDC_TRY_AGAIN_PICTURE, kStatusPictureIconId, 36);
    if (!m_devicePicture.Get()) SetPicture(m_devicePicture, IDC_PIN_DEVICE_PICTURE, kDevicePictureIconId, 128);
    StartTimer(TIMER_CHECK_DISCOVERY, Timing::WizardCheckDiscovery);
    return true;
}

// Leads either to the scan timer or to the try-again view. What counts as running depends on the
// local status: when available, the discovery event must be set; when connected, a successful
// start is enough.
void CWifiDevDispPage::CheckDiscovery()
{
    CLumbraWrapper& w = Wrapper();
    DWORD status = w.GetLocalDeviceConnectionStatus();
    bool running = status == CLumbraWrapper::StatusAvailable && DiscoveryRunning();
    // The device handler is started before discovery, so that it is there for the devices found.
    if (!m_linkManager->IsDevHdlrStarted()) m_linkManager->StartDevHdlrThrd();
    KillAllTimers();
    if (!running) {
        bool started = m_linkManager->StartDiscovery(false);
        if (started && status == CLumbraWrapper::StatusConnected) running = true;
        // Up to ten further starts without a pause, and only in the connected state, where no
        // event is polled afterwards.
        for (int tries = 0; !started && status == CLumbraWrapper::StatusConnected && tries < kDiscoveryTries; ++tries)
            running = started = m_linkManager->StartDiscovery(false);
    }
    // In the available state the event may follow the start with a delay, so it is looked at up to
    // ten times with a pause after each miss. The page does not respond during these pauses.
    for (int polls = 0; !running && status == CLumbraWrapper::StatusAvailable && polls < kDiscoveryTries; ++polls) {
        running = DiscoveryRunning();
        if (!running) ::Sleep(TimingMs(Timing::WizardDiscoveryPoll));
    }
    if (!running) {
        TraceInfo(L"CWifiDevDispPage::CheckDiscovery-SetupTryAgainDialog called\n");
        SetupTryAgainDialog(1);
    } else {
        StartTimer(TIMER_DEVICE_SCAN, Timing::WizardDeviceScan);
    }
}

void CWifiDevDispPage::OnTimer(UINT_PTR id)
{
    switch (id) {
    case TIMER_CHECK_DISCOVERY:
        CheckDiscovery();
        break;
    // The time limit for linking has run out. Next in state 1 then reads the connection status and
    // decides between success and failure.
    case TIMER_CONNECT:
        KillAllTimers();
        Wrapper().ResetLinkRequested();
        TraceInfo(L"CWifiDevDispPage::OnTimer -m_nConnTimer-PSBTN_NEXT\n");
        PressButton(PSBTN_NEXT);
        break;
    case TIMER_DEVICE_SCAN:
        // A scan tick that arrives once linking has begun must not press Next or hide the status
        // line, so only its own timer is ended.
        if (m_connTimer) {
            ::KillTimer(m_hwnd, m_devScanTimer);
            m_devScanTimer = 0;
            break;
        }
        KillAllTimers();
        // With no peer found nothing can be selected, so Next in state 0 leads to the try-again
        // view.
        if (Wrapper().GetPeerCount() == 0) {
            if (DiscoveryRunning()) m_linkManager->StopDiscovery();
            TraceInfo(L"OnTimer -m_nDevScanTimer-PSBTN_NEXT\n");
            PressButton(PSBTN_NEXT);
        } else {
            // Devices are listed: the searching signs go away and the page waits for the user.
            // Discovery is left running, so more devices can still appear.
            Show(IDC_DEVICE_STATUS, false);
            Show(IDC_BUSY_CURSOR, false);
        }
        break;
    default:
        break;
    }
}

LRESULT CWifiDevDispPage::OnWizardNext()
{
    std::wstring pin;
    DWORD pinMode = 0;
    bool pinRead = Wrapper().ReadPIN(true, nullptr, pin, pinMode);
    m_localPinMode = pinRead && pinMode == 1 && !pin.empty();
    std::wstring connecting, explanation1, explanation2, pinLine;
    {
        PageTexts texts;
        if (!texts.Loaded()) return kGoOn;
        connecting = texts.Load(IDS_STATUS_CONNECTING);
        explanation1 = texts.Load(IDS_LOCAL_PIN_EXPLANATION);
        explanation2 = texts.Load(IDS_LOCAL_PIN_WAIT);
        pinLine = FormatWithText(texts.Load(IDS_LOCAL_PIN_LINE), pin);
    }
    int item = m_list.GetSelected();
    int index = -1;
    std::wstring name;
    CWifiDevDispList::Mac mac = {};
    bool haveMac = false;
    if (item >= 0) {
        name = TrimText(m_list.GetItemText(item).substr(0, 128));
        index = static_cast<int>(m_list.GetItemData(item));
        haveMac = m_list.ItemMac(item, mac);
    }
    TraceInfo(L"Selected item text and Index: %s,%d\n", name.c_str(), index);
    if (index >= 0 && Context()) Context()->SelectedPeerIndex = index;
    if (item >= 0 && m_choice) {
        m_choice->Mac = mac;
        m_choice->Known = haveMac;
        m_choice->Name = name;
    }

    switch (m_state) {
    case -1:
        return StartDeviceScan();
    case 0:
        if (item < 0) {
            TraceInfo(L"CWifiDevDispPage::OnWizardNext calling SetupTryAgainDialog\n");
            return SetupTryAgainDialog(0);
        }
        m_selectedPeerIndex = index;
        if (ConnectToSelectedDevice(name, haveMac ? &mac : nullptr, index)) {
            if (Context()) Context()->SelectedPeerIndex = index;
            m_selectedPeerIndex = index;
            SetText(IDC_DEVICE_STATUS, connecting);
            if (m_localPinMode) {
                SetText(IDC_PIN_DEVICE_NAME, name);
                SetText(IDC_LOCAL_PIN_LINE, pinLine);
                SetText(IDC_PIN_EXPLANATION1, explanation1);
                SetText(IDC_PIN_EXPLANATION2, explanation2);
            }
            GetSheet()->EnableWizardButtons(PSWIZB_CANCEL, PSWIZB_CANCEL | PSWIZB_NEXT);
            m_nextEnabled = false;
            m_state = 1;
            return kStay;
        }
        Unregister();
        SwitchToFailurePage();
        return kGoOn;
    case 1:
        m_state = 2;
        KillAllTimers();
        Unregister();
        if (Wrapper().GetLocalDeviceConnectionStatus() == CLumbraWrapper::StatusConnected) {
            m_linkManager->WaitNoPendingInstallEvents();
            return kGoOn;
        }
        SwitchToFailurePage();
        return kGoOn;
    default:
        return kGoOn;
    }
}

// Stops discovery, starts the time limit, switches the controls to the connecting view and then
// asks for the link. On success index holds the device's current place in the list; when the
// device is no longer listed the result is false and index is unchanged.
bool CWifiDevDispPage::ConnectToSelectedDevice(const std::wstring& name, const CWifiDevDispList::Mac* mac, int& index)
{
    CLumbraWrapper& w = Wrapper();
    if (DiscoveryRunning()) m_linkManager->StopDiscovery();
    if (w.GetPeerCount() > 0) w.SetDeviceEvent(true, CLumbraWrapper::EventPeerList);
    KillAllTimers();
    // Started before the link is requested, so the limit covers the whole attempt and a late scan
    // tick finds m_connTimer set.
    StartTimer(TIMER_CONNECT, Timing::WizardConnectLimit);
    Show(IDC_BUSY_CURSOR, true);
    Show(IDC_DEVICE_STATUS, true);
    // The local PIN and the device's picture take the place of the list and its instruction.
    if (m_localPinMode) {
        Show(IDC_LOCAL_PIN_LINE, true);
        Show(IDC_DEVICE_INSTRUCTION, false);
        Show(IDC_DEVICE_LIST, false);
        for (int id : {IDC_PIN_DEVICE_PICTURE, IDC_PIN_DEVICE_NAME, IDC_PIN_EXPLANATION1, IDC_PIN_EXPLANATION2})
            Show(id, true);
    }
    // By the item's MAC (or, for an item without one, its exact name): list indexes shift and
    // parts of names match other devices.
    int found = FindPeer(mac, name);
    if (found < 0) {
        TraceError(L"CWifiWrapperInterface::StartCreatingLink - no matching device found:%s\n", name.c_str());
        return false;
    }
    if (found == index) TraceInfo(L"Matching device found:%s\n", name.c_str());
    else TraceInfo(L"Matching device found in loop:%s\n", name.c_str());
    index = found;
    TraceInfo(L"CWifiWrapperInterface::StartCreatingLink being called with %d\n", m_sendTo ? 1 : 0);
    return m_linkManager->StartCreatingLink(index, m_sendTo);
}

LRESULT CWifiDevDispPage::SetupTryAgainDialog(int variant)
{
    KillAllTimers();
    Show(IDC_DEVICE_LIST, false);
    std::wstring tryAgain, message;
    {
        PageTexts texts;
        if (!texts.Loaded()) return kGoOn;
        tryAgain = texts.Load(IDS_TRY_AGAIN);
        message = texts.Load(variant == 1 ? IDS_DISCOVERY_FAILED : IDS_NOTHING_FOUND);
    }
    if (PropertySheet* sheet = GetSheet()) {
        SetButtons(PSWIZB_NEXT);
        sheet->SetButtonText(PSWIZB_NEXT, tryAgain);
        m_state = -1;
        Show(IDC_TRY_AGAIN_PICTURE, true);
        SetText(IDC_TRY_AGAIN_TEXT, message);
        Show(IDC_TRY_AGAIN_TEXT, true);
        for (int id : {IDC_BUSY_CURSOR, IDC_DEVICE_INSTRUCTION, IDC_DEVICE_STATUS}) Show(id, false);
    }
    return kStay;
}

LRESULT CWifiDevDispPage::StartDeviceScan()
{
    m_state = 0;
    SetButtons(0);
    {
        PageTexts texts;
        if (!texts.Loaded()) return kGoOn;
        GetSheet()->SetButtonText(PSWIZB_NEXT, texts.Load(IDS_NEXT));
    }
    Show(IDC_DEVICE_LIST, true);
    Show(IDC_TRY_AGAIN_PICTURE, false);
    Show(IDC_TRY_AGAIN_TEXT, false);
    for (int id : {IDC_BUSY_CURSOR, IDC_DEVICE_INSTRUCTION, IDC_DEVICE_STATUS}) Show(id, true);
    KillAllTimers();
    StartTimer(TIMER_DEVICE_SCAN, Timing::WizardDeviceScan);
    return kStay;
}

void CWifiDevDispPage::OnCancel()
{
    KillAllTimers();
    // Discovery was stopped before linking began, so in state 1 it is the link that has to be
    // ended. In other states a running discovery is what could outlive the page.
    if (m_state == 1 && m_selectedPeerIndex >= 0) {
        PostToOwner(Context(), WM_CONN_PROGRESS, 0);
        Wrapper().StopLink();
    } else if (DiscoveryRunning()) {
        m_linkManager->StopDiscovery();
    }
}

void CWifiDevDispPage::SetButtons(DWORD flags)
{
    GetSheet()->SetWizardButtons(flags);
    m_nextEnabled = (flags & PSWIZB_NEXT) != 0;
}

// The device handler empties and refills the list on every change of the peer list. The
// user's pick goes with the items; it is taken again when its device comes back in the same
// refill, and meanwhile Next cannot act on a list without it.
void CWifiDevDispPage::OnItemsDeleted()
{
    m_pickPending = m_hasPick;
    m_hasPick = false;
    m_pickHadNext = m_pickPending && m_state == 0 && m_nextEnabled;
    if (m_pickHadNext) SetButtons(0);
    m_list.ForgetItems();
}

void CWifiDevDispPage::OnItemInserted(const NMLISTVIEW* item)
{
    // The handler inserts by peer index; the peer there is the one it named.
    CWifiDevDispList::Mac mac = {};
    LumbraPeerPtr peer;
    int index = static_cast<int>(item->lParam);
    std::wstring text = m_list.GetItemText(item->iItem);
    if (Wrapper().GetPeerAt(index, peer) && peer && peer->DisplayName == text)
        memcpy(mac.data(), peer->DeviceMac, 6);
    else if (int found = FindPeer(nullptr, text); found >= 0 && Wrapper().GetPeerAt(found, peer) && peer)
        memcpy(mac.data(), peer->DeviceMac, 6);
    m_list.PlaceItem(item->iItem, index, mac);
    if (!m_pickPending || mac != m_pick) return;
    m_pickPending = false;
    m_hasPick = true;
    m_restoringPick = true;
    LVITEMW state = {};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(m_list.GetHwnd(), LVM_SETITEMSTATE, item->iItem, reinterpret_cast<LPARAM>(&state));
    m_restoringPick = false;
    if (m_pickHadNext && m_state == 0) SetButtons(PSWIZB_NEXT);
}

void CWifiDevDispPage::OnItemChanged(const NMLISTVIEW* item)
{
    // Wine also reports text and data changes with state 0; only state changes count. A pick
    // taken again after a refill leaves the buttons as they were.
    if (!(item->uChanged & LVIF_STATE) || m_restoringPick) return;
    bool selected = (item->uNewState & LVIS_SELECTED) && item->iItem >= 0;
    if (selected) m_hasPick = m_list.ItemMac(item->iItem, m_pick) && m_pick != CWifiDevDispList::Mac{};
    else if (item->uOldState & LVIS_SELECTED) m_hasPick = false;
    SetButtons(selected ? PSWIZB_NEXT : 0);
}

LRESULT CWifiDevDispPage::OnNotify(int id, NMHDR* hdr)
{
    if (id == IDC_DEVICE_LIST && hdr->hwndFrom == m_list.GetHwnd()) {
        auto* item = reinterpret_cast<NMLISTVIEW*>(hdr);
        switch (hdr->code) {
        case LVN_INSERTITEM:
            OnItemInserted(item);
            return 0;
        case LVN_DELETEALLITEMS:
            OnItemsDeleted();
            return FALSE; // one LVN_DELETEITEM per item is not needed
        case LVN_ITEMCHANGED:
            OnItemChanged(item);
            return 0;
        case NM_DBLCLK: {
            auto* click = reinterpret_cast<NMITEMACTIVATE*>(hdr);
            if (click->iItem >= 0) {
                POINT at = click->ptAction;
                ::SendMessageW(m_list.GetHwnd(), LVM_SETITEMPOSITION32, click->iItem, (LPARAM)&at);
                PressButton(PSBTN_NEXT);
            }
            return 0;
        }
        default:
            break;
        }
    }
    return CTrayWizardPage::OnNotify(id, hdr);
}

LRESULT CWifiDevDispPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_UPDATE_STATUS_TEXT) {
        SetText(IDC_DEVICE_STATUS, m_linkUpText);
        return 1;
    }
    return CTrayWizardPage::OnMessage(msg, wParam, lParam);
}

// ---- Result pages ----

CWifiAddSuccPage::CWifiAddSuccPage(WizardPageContext* context, const AddDeviceChoice* choice)
    : CTrayWizardPage(IDD_WIFI_ADD_SUCC_PAGE, context, IDS_ADD_SUCCESS_HEADER), m_choice(choice)
{
}

BOOL CWifiAddSuccPage::OnInitDialog()
{
    PageTexts texts;
    if (!texts.Loaded()) return FALSE;
    SetText(IDC_SUCC_MESSAGE, texts.Load(IDS_ADD_SUCCESS_MESSAGE));
    AttachLink(IDC_SUCC_LINK);
    return TRUE;
}

bool CWifiAddSuccPage::OnSetActive()
{
    std::wstring link, close;
    {
        PageTexts texts;
        if (!texts.Loaded()) return false;
        link = texts.Load(IDS_SHOW_DEVICES_LINK);
        close = texts.Load(IDS_CLOSE);
    }
    SetText(IDC_SUCC_LINK, link);
    SetClosingCancel(close);
    // In send-to mode the wizard closes itself through its Cancel button and does not wait for the
    // user.
    if (m_sendTo) PressButton(PSBTN_CANCEL);
    if (!m_picture.Get()) SetPicture(m_picture, IDC_SUCC_PICTURE, kDevicePictureIconId, 128);
    LogRectangles(IDC_SUCC_PICTURE);
    bool found = false;
    // The flag is not looked at here: an unknown device leaves the name empty, while the failure
    // page falls back to a fixed word.
    SetText(IDC_SUCC_NAME, TriedDeviceName(Context(), m_choice, found));
    return true;
}

void CWifiAddSuccPage::OnLinkClick()
{
    OpenDeviceFolder();
}

CWifiAddFailPage::CWifiAddFailPage(WizardPageContext* context, const AddDeviceChoice* choice)
    : CTrayWizardPage(IDD_WIFI_ADD_FAIL_PAGE, context, IDS_ADD_FAILED_HEADER), m_choice(choice)
{
}

BOOL CWifiAddFailPage::OnInitDialog()
{
    std::wstring text, link;
    {
        PageTexts texts;
        if (!texts.Loaded()) return FALSE;
        text = texts.Load(IDS_ADD_FAILED_MESSAGE) + L"\n\n" + texts.Load(IDS_ADD_FAILED_HINT);
        link = texts.Load(IDS_HELP_LINK);
    }
    SetText(IDC_FAIL_TEXT, text);
    SetText(IDC_FAIL_LINK, link);
    AttachLink(IDC_FAIL_LINK);
    return TRUE;
}

bool CWifiAddFailPage::OnSetActive()
{
    std::wstring name = L"Name", close;
    {
        PageTexts texts;
        if (!texts.Loaded()) return false;
        close = texts.Load(IDS_CLOSE);
    }
    bool found = false;
    std::wstring peerName = TriedDeviceName(Context(), m_choice, found);
    // The fixed word stays if the device is neither listed nor remembered by name.
    if (found) name = peerName;
    SetText(IDC_FAIL_NAME, name);
    PropertySheet* sheet = GetSheet();
    // This page is closed with Finish under a "close" caption, and Cancel is hidden. Leaving it
    // therefore does not run the device page's cancel handling.
    sheet->SetWizardButtons(PSWIZB_FINISH);
    sheet->SetButtonText(PSWIZB_FINISH, close);
    sheet->ShowWizardButtons(0, PSWIZB_CANCEL);
    SetPicture(m_picture, IDC_FAIL_PICTURE, kDevicePictureIconId, 128);
    SetPicture(m_statusPicture, IDC_FAIL_STATUS_PICTURE, kStatusPictureIconId, 36);
    return true;
}

// Returns -1 without showing anything when the texts cannot be loaded or no context is given;
// otherwise it returns the sheet's own result after it has closed.
INT_PTR RunAddDeviceWizard(WizardPageContext* context, bool sendTo)
{
    std::wstring title;
    {
        PageTexts texts;
        if (!texts.Loaded() || !context) return -1;
        title = texts.Load(IDS_ADD_DEVICE_CAPTION);
    }
    // Declared before the pages, which keep its address, so it is destroyed after them.
    AddDeviceChoice choice;
    CWifiDevDispPage devices(context, &choice);
    CWifiAddSuccPage success(context, &choice);
    CWifiAddFailPage failure(context, &choice);
    devices.SetSendTo(sendTo);
    success.SetSendTo(sendTo);
    CWifiAddSheet sheet(title);
    sheet.AddPage(devices);
    // The success page must come directly behind the device page, because a plain Next lands on
    // it. The failure page is reached through SwitchToFailurePage.
    sheet.AddPage(success);
    sheet.AddPage(failure);
    INT_PTR result = sheet.DoModal();
    // A wizard that ended on the failure page with Finish hears no cancel: the discovery it
    // started would run on with nothing to end it.
    CLumbraWrapper& w = Wrapper();
    if (EventSet(w.DiscoveryEvent())) CWifiWrapperInterface::GetInstance()->StopDiscovery();
    return result;
}
