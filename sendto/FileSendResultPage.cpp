// The result page: filled during the send from the transfer threads, shown once at the end.
#include "FileSendResultPage.h"

#include "MistrelRes.h"
#include "PageTexts.h"
#include "PropertySheet.h"
#include "TobrinthIds.h"

// Stores the outcome of the send behind m_listLock and turns it into controls and list rows when
// the page becomes active. The transfer side only changes the stored data and touches no window.
// OnSetActive works on copies from FailedFile and SentFiles, so no lock is held during window
// calls. PeerName has no lock and must be set before activation.
CFileSendResultPage::CFileSendResultPage() : PropertyPage(IDD_SEND_RESULT)
{
    SetHeaderTitle(LoadTexts({IDS_SEND_RESULT_HEADER})[0]);
}

CFileSendResultPage::~CFileSendResultPage()
{
    RemoveAllFileItems();
}

void CFileSendResultPage::AddFileItem(const std::wstring& name, uint64_t size)
{
    if (name.empty() || size == 0) return;
    CAutoLock lock(m_listLock);
    // A repeated name keeps the size it was first stored with.
    for (const CFileItem& item : m_sentFiles)
        if (item.Name == name) return;
    m_sentFiles.push_back({name, size});
}

void CFileSendResultPage::RemoveAllFileItems()
{
    CAutoLock lock(m_listLock);
    m_sentFiles.clear();
}

void CFileSendResultPage::SetFailedFile(const std::wstring& name, const std::vector<std::wstring>& notSent)
{
    CAutoLock lock(m_listLock);
    m_failedFile = name;
    m_notSent = notSent;
}

std::wstring CFileSendResultPage::FailedFile() const
{
    CAutoLock lock(m_listLock);
    return m_failedFile;
}

std::vector<CFileItem> CFileSendResultPage::SentFiles() const
{
    CAutoLock lock(m_listLock);
    return m_sentFiles;
}

BOOL CFileSendResultPage::OnInitDialog()
{
    m_fileList.AttachItem(m_hwnd, IDC_RES_LIST);
    return TRUE;
}

bool CFileSendResultPage::OnSetActive()
{
    std::vector<std::wstring> texts = LoadTexts({IDS_SENT_TO, IDS_FINISH, IDS_SEND_FILE_FAILED});
    std::wstring failed, unsent;
    {
        CAutoLock lock(m_listLock);
        failed = m_failedFile;
        // Every file that did not arrive is named, so that the user knows what to send again.
        unsent = failed;
        for (const std::wstring& name : m_notSent) unsent += L", " + name;
    }
    SetItemText(m_hwnd, IDC_RES_PEER, FormatWithText(texts[0], PeerName));
    SetItemText(m_hwnd, IDC_RES_FAILED, FormatWithText(texts[2], unsent));

    PropertySheet* sheet = GetSheet();
    sheet->RestoreCaption();
    sheet->SetWizardButtons(0);
    sheet->SetButtonText(PSWIZB_FINISH, texts[1]);
    sheet->SetWizardButtons(PSWIZB_FINISH);
    sheet->ShowWizardButtons(0, PSWIZB_NEXT);

    SetItemText(m_hwnd, IDC_RES_PEER_NAME, PeerName);
    if (!m_pageIcon) m_pageIcon = ShowPicture(m_hwnd, IDC_RES_ICON, IDI_MISTREL, 128);
    if (!m_failIcon) m_failIcon = ShowPicture(m_hwnd, IDC_RES_FAIL_ICON, IDI_SEND_FAILED, 36);
    ShowItems(m_hwnd, {IDC_RES_FAIL_ICON, IDC_RES_FAILED}, !failed.empty());

    m_fileList.SetupColumns();
    m_fileList.DeleteAllItems();
    std::vector<CFileItem> sent = SentFiles();
    for (const CFileItem& item : sent) m_fileList.AddFileRow(item.Name, item.Size);
    ShowItems(m_hwnd, {IDC_RES_LIST, IDC_RES_PEER}, !sent.empty());
    return true;
}
