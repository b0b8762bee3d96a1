// The incoming-request dialog: the question, the remember box, the answer to the link manager.
#include "WFDAccRej.h"

#include "CmnPageSetup.h"
#include "MacText.h"
#include "TobrinthIds.h"
#include "Trace.h"
#include "TrayDialogIds.h"
#include "WifiWrapperInterface.h"

namespace {

// A modal dialog puts one connection request to the user and passes the answer to the link
// manager. It works on its own copy of the request, fills its texts and comes to the front when it
// opens. Accepting and rejecting both report the decision first and close the dialog afterwards,
// so the caller's DoModal returns only when the answer has been handed over.
constexpr DWORD kRememberForever = 0xFFFFFFFF;

void ShowOnTop(HWND hwnd)
{
    RECT desktop, own;
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(hwnd, &own);
    const int width = own.right - own.left, height = own.bottom - own.top;
    // Half of the free space goes on each side: a 400 wide dialog on a 1920 wide desktop starts at
    // (1920 - 400) / 2 = 760.
    SetWindowPos(hwnd, nullptr, (desktop.right - desktop.left - width) / 2, (desktop.bottom - desktop.top - height) / 2,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    BringWindowToTop(hwnd);
    SetForegroundWindow(hwnd);
}

} // namespace

CWFDAccRej::CWFDAccRej(CWifiWrapperInterface& linkManager, const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE& request)
    : Dialog(IDD_WFD_ACC_REJ), m_linkManager(linkManager), m_request(request)
{
    m_request.Peer.AttributeBlob = nullptr; // the blob stays with the queued record
}

std::wstring CWFDAccRej::ShownName(const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE& request)
{
    const WCHAR* name = request.Peer.DeviceName;
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end.
    std::wstring text(name, wcsnlen(name, _countof(request.Peer.DeviceName)));
    return text.substr(0, text.find(L'\\'));
}

BOOL CWFDAccRej::OnInitDialog()
{
    const std::wstring name = ShownName(m_request);
    std::wstring remember, question, caption, accept, reject;
    {
        // The texts are copied into local strings, so the PageTexts object is needed only inside
        // this block.
        PageTexts texts;
        if (!texts.Loaded()) return FALSE;
        remember = texts.Load(IDS_REMEMBER_DEVICE);
        question = texts.Load(IDS_REQUEST_QUESTION);
        caption = texts.Load(IDS_REQUEST_CAPTION);
        accept = texts.Load(IDS_ACCEPT);
        reject = texts.Load(IDS_CANCEL);
    }
    SetDlgItemTextW(m_hwnd, IDC_ACCREJ_REMEMBER, remember.c_str());
    std::wstring macText;
    // A request without a device address asks nothing.
    if (FormatMacText(m_request.Peer.DeviceMac, macText) && !macText.empty() &&
        macText.find(L"00:00:00:00:00:00") == std::wstring::npos)
        SetDlgItemTextW(m_hwnd, IDC_ACCREJ_QUESTION, FormatWithText(question, name).c_str());
    SetWindowTextW(m_hwnd, caption.c_str());
    ShowOnTop(m_hwnd);
    SetDlgItemTextW(m_hwnd, IDOK, accept.c_str());
    SetDlgItemTextW(m_hwnd, IDCANCEL, reject.c_str());
    return TRUE;
}

void CWFDAccRej::OnAccept()
{
    const LRESULT checked = SendDlgItemMessageW(m_hwnd, IDC_ACCREJ_REMEMBER, BM_GETCHECK, 0, 0);
    TraceInfo(L"Accepting incoming connection request with check value: %d\n", (int)checked);
    // A ticked box sends the period 0xFFFFFFFF, an unticked one 0. The last argument is false
    // because this dialog has no PIN to store.
    m_linkManager.AcceptRejectIncomingConnRequest(true, checked == BST_CHECKED ? kRememberForever : 0, &m_request, false);
    EndDialog(IDOK);
}

void CWFDAccRej::OnReject()
{
    // On a rejection the link manager skips its accept steps, so neither the target nor the
    // registry changes.
    m_linkManager.AcceptRejectIncomingConnRequest(false, 0, &m_request, false);
    EndDialog(IDCANCEL);
}
