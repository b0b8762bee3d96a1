// The PIN-mode wizard: the user types the requesting device's PIN, the request is answered
// with it, and the link's outcome is shown.
#include "PinModeWizard.h"

#include "AddDeviceWizard.h"
#include "TobrinthIds.h"
#include "Trace.h"
#include "TrayMessages.h"
#include "WifiWrapperInterface.h"
#include "WizardIds.h"

#include <cwchar>

namespace {

// Takes a pending connection request through a three-page wizard: PIN entry, success and failure.
// RunPinModeWizard builds the pages around one shared request, and the PIN page writes the typed
// PIN into it before accepting. That page works in two steps held in m_state: at 0 Next submits
// the PIN and stays, at 1 Next reads the link status and leaves for a result page. A timer presses
// Next if the link takes too long.
constexpr int kPinChars = 8;
// Sent along with the remember flag when the box is checked; otherwise the period is 0.
constexpr DWORD kRememberPeriod = 0xFFFFFFFF;

CLumbraWrapper& Wrapper() { return CWifiWrapperInterface::GetInstance()->Wrapper(); }

// A null request gives an empty name, so callers need no test of their own.
std::wstring NameOf(const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* request)
{
    return request ? RequestDeviceName(request->Peer.DeviceName) : std::wstring();
}

} // namespace

// ---- CWifiPinDisplayPage ----

CWifiPinDisplayPage::CWifiPinDisplayPage(WizardPageContext* context, const std::wstring& deviceName,
                                         LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* request)
    : CTrayWizardPage(IDD_PIN_DISPLAY_PAGE, context, IDS_PIN_ENTRY_HEADER, deviceName),
      m_linkManager(CWifiWrapperInterface::GetInstance()), m_request(request)
{
}

CWifiPinDisplayPage::~CWifiPinDisplayPage()
{
    Unregister();
}

// Reached from OnDestroy, the destructor and the exits of OnWizardNext, so one page may ask for
// this more than once. Without a window there is nothing to unregister.
void CWifiPinDisplayPage::Unregister()
{
    if (m_hwnd) m_linkManager->UnregisterWizardPage(m_hwnd);
}

void CWifiPinDisplayPage::OnDestroy()
{
    KillConnectTimer();
    Unregister();
}

// Zeroing the id marks the timer as gone, which lets every path call this whether or not one is
// running.
void CWifiPinDisplayPage::KillConnectTimer()
{
    if (m_connTimer && m_hwnd) ::KillTimer(m_hwnd, m_connTimer);
    m_connTimer = 0;
}

BOOL CWifiPinDisplayPage::OnInitDialog()
{
    BringSheetForward();
    AttachLink(IDC_PIN_HELP_LINK);
    ::SendDlgItemMessageW(m_hwnd, IDC_PIN_EDIT, EM_LIMITTEXT, kPinChars, 0);
    return TRUE;
}

// Brings the page back to its first step on each activation: no timer, state 0, an empty PIN box
// and hidden progress items. The texts are loaded first, so a failed load returns false before any
// control is changed.
bool CWifiPinDisplayPage::OnSetActive()
{
    KillConnectTimer();
    const std::wstring name = NameOf(m_request);
    std::wstring cancel, next, label, instruction, link, remember;
    {
        PageTexts texts;
        if (!texts.Loaded()) return false;
        cancel = texts.Load(IDS_CANCEL);
        next = texts.Load(IDS_NEXT);
        label = texts.Load(IDS_DEVICE_PIN_LABEL);
        instruction = FormatWithText(texts.Load(IDS_PIN_ENTRY_INSTRUCTION), name);
        link = texts.Load(IDS_PIN_WHERE_LINK);
        remember = texts.Load(IDS_REMEMBER_DEVICE);
        // Kept in a member because OnMessage shows it later, when the resource loader of this
        // block is gone.
        m_linkUpText = texts.Load(IDS_STATUS_CONNECTED);
    }
    PropertySheet* sheet = GetSheet();
    sheet->SetWizardButtons(0);
    sheet->SetButtonText(PSWIZB_CANCEL, cancel);
    sheet->SetButtonText(PSWIZB_NEXT, next);
    sheet->SetWizardButtons(PSWIZB_NEXT);
    m_state = 0;
    SetText(IDC_PIN_NAME, name);
    SetText(IDC_PIN_LABEL, label);
    SetText(IDC_PIN_INSTRUCTION, instruction);
    SetText(IDC_PIN_HELP_LINK, link);
    SetText(IDC_PIN_REMEMBER, remember);
    // The cursor and the picture are made once and kept, as the page can become active again.
    if (!m_cursor.Get()) m_cursor.Reset(CCmnPageSetup().ShowAnimatedCursor(ProgramModule(), m_hwnd, IDC_PIN_CURSOR));
    if (!m_picture.Get()) SetPicture(m_picture, IDC_PIN_PICTURE, kDevicePictureIconId, 128);
    Show(IDC_PIN_CURSOR, false);
    Show(IDC_PIN_STATUS, false);
    m_linkManager->RegisterWizardPage(m_hwnd, nullptr);
    ::SetFocus(GetItem(IDC_PIN_EDIT));
    SetText(IDC_PIN_EDIT, std::wstring());
    return true;
}

LRESULT CWifiPinDisplayPage::OnWizardNext()
{
    // Second step: the request has been accepted, and the link status now decides the outcome.
    // Only a connected link goes on without switching to the failure page.
    if (m_state == 1) {
        KillConnectTimer();
        Unregister();
        if (Wrapper().GetLocalDeviceConnectionStatus() == CLumbraWrapper::StatusConnected) {
            m_linkManager->WaitNoPendingInstallEvents();
            return kGoOn;
        }
        SwitchToFailurePage();
        return kGoOn;
    }
    if (m_state != 0) return kGoOn;
    std::wstring connecting;
    {
        PageTexts texts;
        if (!texts.Loaded()) return kGoOn;
        connecting = texts.Load(IDS_STATUS_CONNECTING);
    }
    bool remember = ::SendDlgItemMessageW(m_hwnd, IDC_PIN_REMEMBER, BM_GETCHECK, 0, 0) == BST_CHECKED;
    std::wstring pin = GetText(IDC_PIN_EDIT);
    // The null test comes first because the code below writes through m_request. A missing adapter
    // or a PIN that fails validation ends on the failure page without the request being answered
    // here.
    if (!m_request || Wrapper().GetAdapterCount() == 0 || !Wrapper().ValidateWpsPin(pin.c_str())) {
        Unregister();
        SwitchToFailurePage();
        return kGoOn;
    }
    // Copies at most eight characters and adds the terminator, so the field needs room for nine:
    // "12345678" plus the closing zero.
    wcsncpy_s(m_request->Pin, pin.c_str(), kPinChars);
    bool accepted = remember ? m_linkManager->AcceptRejectIncomingConnRequest(true, kRememberPeriod, m_request, true)
                             : m_linkManager->AcceptRejectIncomingConnRequest(true, 0, m_request, false);
    // Overwrites this local string on both outcomes, as it comes before the test of accepted.
    // Unlike a plain memset, the call is not optimised away.
    SecureZeroMemory(&pin[0], pin.size() * sizeof(wchar_t));
    if (!accepted) {
        Unregister();
        SwitchToFailurePage();
        return kGoOn;
    }
    // Limits the time spent connecting; OnTimer ends the wait by pressing Next.
    m_connTimer = ::SetTimer(m_hwnd, TIMER_CONNECT, TimingMs(Timing::WizardConnectLimit), nullptr);
    Show(IDC_PIN_CURSOR, true);
    SetText(IDC_PIN_STATUS, connecting);
    Show(IDC_PIN_STATUS, true);
    // The mask covers both buttons but only Cancel is in the state, so Next is disabled and the
    // user cannot submit twice.
    GetSheet()->EnableWizardButtons(PSWIZB_CANCEL, PSWIZB_CANCEL | PSWIZB_NEXT);
    m_state = 1;
    return kStay;
}

// What cancelling means depends on the step. At 0 the request is still open and is rejected; at 1
// it was already accepted, so the link attempt is stopped instead, and only if the local status is
// Available. A link that is already connected is left alone.
void CWifiPinDisplayPage::OnCancel()
{
    KillConnectTimer();
    if (m_state == 0 && m_request) {
        m_linkManager->AcceptRejectIncomingConnRequest(false, 0, m_request, false);
    } else if (m_state == 1 && Wrapper().GetLocalDeviceConnectionStatus() == CLumbraWrapper::StatusAvailable) {
        PostToOwner(Context(), WM_CONN_PROGRESS, 0);
        Wrapper().StopLink();
    }
}

void CWifiPinDisplayPage::OnTimer(UINT_PTR id)
{
    if (id != TIMER_CONNECT) return;
    // Windows timers repeat, so this one is killed before it can press Next again. The press then
    // lands in the state 1 branch of OnWizardNext.
    KillConnectTimer();
    Wrapper().ResetLinkRequested();
    TraceInfo(L"CWifiPinDisplayPage::OnTimer -m_nConnTimer-PSBTN_NEXT\n");
    PressButton(PSBTN_NEXT);
}

LRESULT CWifiPinDisplayPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Changes only the status line; the page stays until Next or Cancel.
    if (msg == WM_UPDATE_STATUS_TEXT) {
        SetText(IDC_PIN_STATUS, m_linkUpText);
        return 1;
    }
    return CTrayWizardPage::OnMessage(msg, wParam, lParam);
}

// ---- Result pages ----

CWifiPinModeAddSuccPage::CWifiPinModeAddSuccPage(WizardPageContext* context,
                                                 const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* request)
    : CTrayWizardPage(IDD_PIN_SUCC_PAGE, context, IDS_ADD_SUCCESS_HEADER), m_request(request)
{
}

BOOL CWifiPinModeAddSuccPage::OnInitDialog()
{
    PageTexts texts;
    if (!texts.Loaded()) return FALSE;
    SetText(IDC_PIN_SUCC_MESSAGE, texts.Load(IDS_ADD_SUCCESS_MESSAGE));
    AttachLink(IDC_PIN_SUCC_LINK);
    return TRUE;
}

// Loads both texts before touching a control, so a failed load leaves the page as it was.
bool CWifiPinModeAddSuccPage::OnSetActive()
{
    std::wstring link, close;
    {
        PageTexts texts;
        if (!texts.Loaded()) return false;
        link = texts.Load(IDS_SHOW_DEVICES_LINK);
        close = texts.Load(IDS_CLOSE);
    }
    SetText(IDC_PIN_SUCC_LINK, link);
    SetClosingCancel(close);
    if (!m_picture.Get()) SetPicture(m_picture, IDC_PIN_SUCC_PICTURE, kDevicePictureIconId, 128);
    LogRectangles(IDC_PIN_SUCC_PICTURE);
    SetText(IDC_PIN_SUCC_NAME, NameOf(m_request));
    return true;
}

void CWifiPinModeAddSuccPage::OnLinkClick()
{
    OpenDeviceFolder();
}

CWifiPinModeAddFailPage::CWifiPinModeAddFailPage(WizardPageContext* context,
                                                 const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* request)
    : CTrayWizardPage(IDD_PIN_FAIL_PAGE, context, IDS_ADD_FAILED_HEADER), m_request(request)
{
}

BOOL CWifiPinModeAddFailPage::OnInitDialog()
{
    std::wstring text, link;
    {
        PageTexts texts;
        if (!texts.Loaded()) return FALSE;
        // Joins four texts into one control, with a blank line between paragraphs.
        text = texts.Load(IDS_PIN_FAILED_TEXT) + L"\n\n" + texts.Load(IDS_PIN_FAILED_CHECK_PIN) + L"\n\n" +
               texts.Load(IDS_PIN_FAILED_CHECK_DEVICE) + L"\n\n" + texts.Load(IDS_PIN_FAILED_RETRY);
        link = texts.Load(IDS_HELP_LINK);
    }
    SetText(IDC_PIN_FAIL_TEXT, text);
    SetText(IDC_PIN_FAIL_LINK, link);
    AttachLink(IDC_PIN_FAIL_LINK);
    return TRUE;
}

bool CWifiPinModeAddFailPage::OnSetActive()
{
    std::wstring name = L"Name", close;
    {
        PageTexts texts;
        if (!texts.Loaded()) return false;
        close = texts.Load(IDS_CLOSE);
    }
    // Tested here because NameOf would turn a null request into an empty string and lose the
    // default name.
    if (m_request) name = NameOf(m_request);
    SetText(IDC_PIN_FAIL_NAME, name);
    SetClosingCancel(close);
    SetPicture(m_picture, IDC_PIN_FAIL_PICTURE, kDevicePictureIconId, 128);
    SetPicture(m_statusPicture, IDC_PIN_FAIL_STATUS_PICTURE, kStatusPictureIconId, 36);
    return true;
}

// Runs modally and returns the sheet's result, or -1 when the texts, the context or the request
// are missing. The pages keep the request pointer and the PIN page writes to it, so the caller
// must keep it alive until this returns.
INT_PTR RunPinModeWizard(WizardPageContext* context, HWND owner, LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* request)
{
    std::wstring title;
    {
        PageTexts texts;
        if (!texts.Loaded() || !context || !request) return -1;
        title = texts.Load(IDS_ADD_DEVICE_CAPTION);
    }
    context->OwnerWindow = owner;
    // The pages are locals that the sheet uses while DoModal runs. Success is added right after
    // the PIN page; the failure page is reached through SwitchToFailurePage.
    CWifiPinDisplayPage pinPage(context, NameOf(request), request);
    CWifiPinModeAddSuccPage success(context, request);
    CWifiPinModeAddFailPage failure(context, request);
    CWifiPinModeSheet sheet(title);
    sheet.AddPage(pinPage);
    sheet.AddPage(success);
    sheet.AddPage(failure);
    return sheet.DoModal();
}
