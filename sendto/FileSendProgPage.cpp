// The progress page: transfer reports kept under a lock and shown by the wizard thread.
#include <winsock2.h> // before <windows.h>: the control line below needs Winsock
#include "FileSendProgPage.h"

#include "FTPClntControlPort.h"
#include "FileSendResultPage.h"
#include "MistrelRes.h"
#include "PageTexts.h"
#include "PropertySheet.h"
#include "ResourceHandle.h"
#include "Timing.h"
#include "TobrinthIds.h"
#include "Trace.h"

namespace {
// Shown while a file is sent, and between files.
constexpr std::initializer_list<int> kProgressControls = {IDC_PROG_BAR, IDC_PROG_SPEED, IDC_PROG_FILE, IDC_PROG_PEER};
// Refresh shows one of the two groups and hides the other; OnSetActive hides this one before the
// first report comes in.
constexpr std::initializer_list<int> kDoneControls = {IDC_PROG_BUSY, IDC_PROG_DONE, IDC_PROG_LIST, IDC_PROG_LIST_TITLE};
// The page is refreshed at most this often, apart from completions and failures.
constexpr ULONGLONG kRefreshIntervalMs = 100;
} // namespace

CWFDFileSender::CWFDFileSender(ISendClient& client, const std::vector<std::wstring>& files)
    : m_client(client), m_files(files)
{
}

// The thread works on this object through a raw pointer, so the members must stay until it has
// ended, however long that takes.
CWFDFileSender::~CWFDFileSender()
{
    StopSender();
    WaitEnded(INFINITE);
}

// Runs once per object: the handle stays set after the thread ends, so a second call returns false
// and Started stays true.
bool CWFDFileSender::Start()
{
    if (m_thread) return false;
    m_thread.Reset(CreateThread(nullptr, 0, SndFileThread, this, 0, nullptr));
    return static_cast<bool>(m_thread);
}

DWORD WINAPI CWFDFileSender::SndFileThread(void* self)
{
    static_cast<CWFDFileSender*>(self)->SendAllFiles();
    TraceInfo(L"Exiting CFTPConnMgr::SndFileThread exit:%x\n", GetCurrentThreadId());
    return 0;
}

void CWFDFileSender::StopSender()
{
    // The event is set before the abort. In the other order, SendFile could return early and the
    // loop would go on to the next path before it saw the stop.
    SetEvent(m_stopEvent.Get());
    if (m_thread) m_client.Abort();
}

bool CWFDFileSender::WaitEnded(DWORD ms) const
{
    return !m_thread || WaitForSingleObject(m_thread.Get(), ms) == WAIT_OBJECT_0;
}

bool CWFDFileSender::SendAllFiles()
{
    bool result = false;
    for (size_t i = 0; i < m_files.size(); ++i) {
        const std::wstring& path = m_files[i];
        m_current = i;
        TraceInfo(L"Sending file : %s\n", path.c_str());
        result = m_client.SendFile(path);
        TraceInfo(L"Send file result : %d\n", (int)result);
        if (WaitForSingleObject(m_stopEvent.Get(), 0) == WAIT_OBJECT_0) break;
    }
    TraceInfo(L"Calling cleanup in sendallfiles\n");
    m_client.Shutdown();
    TraceInfo(L"Sendall files return : %d\n", (int)result);
    return result;
}

std::vector<std::wstring> CWFDFileSender::NamesAfterCurrent() const
{
    std::vector<std::wstring> names;
    for (size_t i = m_current + 1; i < m_files.size(); ++i) names.push_back(SentFileName(m_files[i]));
    return names;
}

// The client and the file list are kept by reference here and in the sender, so both must outlive
// the send thread. The texts below are taken by position and must keep the order of the ids.
CFileSendProgPage::CFileSendProgPage(ISendClient& client, const std::vector<std::wstring>& files)
    : PropertyPage(IDD_SEND_PROGRESS), m_client(client), m_sender(std::make_unique<CWFDFileSender>(client, files))
{
    std::vector<std::wstring> texts = LoadTexts({IDS_SEND_WAITING_FOR, IDS_CANCEL, IDS_NEXT, IDS_SENDING_TO, IDS_FILE,
                                                 IDS_SPEED, IDS_SEND_PROGRESS_HEADER, IDS_SENT_LIST_TITLE});
    m_doneFormat = texts[0];
    m_cancelText = texts[1];
    m_nextText = texts[2];
    m_peerFormat = texts[3];
    m_fileFormat = texts[4];
    m_speedFormat = texts[5];
    SetHeaderTitle(texts[6]);
    m_listTitle = texts[7];
}

CFileSendProgPage::~CFileSendProgPage()
{
    // The transfer threads call this page: it goes only after the send thread has ended.
    StopSend();
    // The wait here is limited. Destroying the sender after a timeout would wait again without
    // limit in its destructor, so the object is released instead.
    if (!m_sender->WaitEnded(TimingMs(Timing::SendThreadEndWait))) {
        TraceError(L"SENDTO: send thread still running; its sender is left to the process end\n");
        m_sender.release();
    }
}

void CFileSendProgPage::SetPeer(int ctrlLineIndex, const std::wstring& peerName)
{
    m_ctrlLineIndex = ctrlLineIndex;
    m_peerName = peerName;
    CAutoLock lock(m_stateLock);
    // With no current file, the first report counts as a new file even if its name equals the last
    // one sent.
    m_currentFile.clear();
}

BOOL CFileSendProgPage::OnInitDialog()
{
    m_progressBar.AttachItem(m_hwnd, IDC_PROG_BAR);
    m_progressBar.SetRange(0, 100);
    m_fileList.AttachItem(m_hwnd, IDC_PROG_LIST);
    // Kept in an atomic so that PressNext can reach the sheet from a transfer thread.
    m_sheet = GetSheetHwnd();
    return TRUE;
}

bool CFileSendProgPage::OnSetActive()
{
    PropertySheet* sheet = GetSheet();
    sheet->RestoreCaption();
    sheet->SetWizardButtons(0);
    sheet->SetButtonText(PSWIZB_CANCEL, m_cancelText);
    sheet->SetButtonText(PSWIZB_NEXT, m_nextText);
    SetItemText(m_hwnd, IDC_PROG_PEER, FormatWithText(m_peerFormat, m_peerName));
    {
        // The current file name is shared with the transfer threads; the peer name is set before
        // the page is shown and is read without the lock.
        CAutoLock lock(m_stateLock);
        SetItemText(m_hwnd, IDC_PROG_FILE, FormatWithText(m_fileFormat, m_currentFile));
    }
    SetItemText(m_hwnd, IDC_PROG_LIST_TITLE, m_listTitle);
    SetItemText(m_hwnd, IDC_PROG_PEER_NAME, m_peerName);
    if (!m_pageIcon) m_pageIcon = ShowPicture(m_hwnd, IDC_PROG_ICON, IDI_MISTREL, 128);
    SetWindowPos(GetSheetHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(GetSheetHwnd());
    m_fileList.SetupColumns();
    ShowItems(m_hwnd, kDoneControls, false);
    if (!m_busyCursor) m_busyCursor = ShowBusyCursor(m_hwnd, IDC_PROG_BUSY);

    // The files are sent once per wizard.
    if (!m_sender->Started() && !m_sender->Start()) {
        TraceError(L"Failed to create connection handling thread\n");
        return false;
    }
    Sleep(TimingMs(Timing::SendProgressShowPause));
    ShowWindow(m_hwnd, SW_SHOW);
    return true;
}

// Merges one report into m_shown for the next Refresh. A zero or empty argument means nothing new
// for that value. For example, ("a.txt", 100, 5000, 20) stores 5000 bytes, and a following
// ("a.txt", 100, 0, 0) marks completion and adds a row of 5000 bytes.
void CFileSendProgPage::UpdateProgress(const std::wstring& name, uint32_t percent, uint64_t bytes, uint64_t speed)
{
    if (!m_reporting) return;
    TraceInfo(L"Progress value received: %s,%u,%I64u,%I64u\n", name.c_str(), percent, bytes, speed);
    bool done = false;
    {
        CAutoLock lock(m_stateLock);
        if (percent >= 1 && percent <= 100) {
            m_currentPercent = percent;
            m_shown.barPos = static_cast<int>(percent);
        }
        if (speed != 0) m_shown.speedText = FormatNumber(m_speedFormat, speed);
        if (!name.empty() && name != m_currentFile) {
            m_shown.fileText = FormatWithText(m_fileFormat, name);
            m_shown.lastWasDone = false;
            m_currentFile = name;
            // Cleared before this report's own bytes are stored below, so a new file never
            // inherits the count of the one before.
            m_currentBytes = 0;
            m_currentPercent = 0;
        }
        if (bytes != 0) m_currentBytes = bytes;
        // Completion carries no byte count, so the row takes the last count reported for this
        // file.
        if (!name.empty() && name == m_currentFile && percent == 100 && bytes == 0 && speed == 0) {
            // This takes the result page's list lock while m_stateLock is held. The result page
            // never calls back into this page, so the two locks are taken in one order only.
            if (m_resultPage) m_resultPage->AddFileItem(m_currentFile, m_currentBytes);
            m_shown.doneRows.push_back({m_currentFile, m_currentBytes});
            m_shown.lastWasDone = true;
            TraceInfo(L"Added to display list: %s,%I64u\n", m_currentFile.c_str(), m_currentBytes);
            done = true;
        }
        m_shown.any = true;
    }
    // Called after the lock is released, because RequestRefresh takes it itself.
    RequestRefresh(done);
}

// Posts at most one refresh at a time. With the last post at tick 5000, a report at 5060 only
// stays in m_shown, while one at 5100 posts again. A completion skips the interval but not the
// pending check, since the message already queued will pick it up.
void CFileSendProgPage::RequestRefresh(bool now)
{
    HWND page = m_hwnd;
    // Before the window exists the reports simply collect in m_shown.
    if (!page) return;
    {
        CAutoLock lock(m_stateLock);
        ULONGLONG tick = GetTickCount64();
        if (m_postPending || (!now && tick - m_lastPost < kRefreshIntervalMs)) return;
        // Set under the same lock as the check, so two transfer threads cannot both post.
        m_postPending = true;
        m_lastPost = tick;
    }
    PostMessageW(page, WM_SEND_PROGRESS_REFRESH, 0, 0);
}

LRESULT CFileSendProgPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SEND_PROGRESS_REFRESH) {
        Refresh();
        return 0;
    }
    return PropertyPage::OnMessage(msg, wParam, lParam);
}

// Takes everything collected since the last refresh in one step and then updates the controls
// without the lock, so slow window calls do not hold up the transfer threads.
void CFileSendProgPage::Refresh()
{
    Shown shown;
    {
        CAutoLock lock(m_stateLock);
        shown = std::move(m_shown);
        // Moving leaves the numbers and flags as they were, so a fresh object is needed to bring
        // barPos back to -1 and any back to false.
        m_shown = Shown();
        // Cleared together with the take-over: a report that arrives from here on finds no pending
        // message and can post its own.
        m_postPending = false;
    }
    if (!shown.any) return;
    if (shown.barPos >= 0) m_progressBar.SetPos(shown.barPos);
    if (!shown.speedText.empty()) SetItemText(m_hwnd, IDC_PROG_SPEED, shown.speedText);
    if (!shown.fileText.empty()) SetItemText(m_hwnd, IDC_PROG_FILE, shown.fileText);
    for (const CFileItem& row : shown.doneRows) m_fileList.AddFileRow(row.Name, row.Size);
    if (!shown.doneRows.empty()) SetItemText(m_hwnd, IDC_PROG_DONE, FormatWithText(m_doneFormat, m_peerName));
    // If one file ended and the next began within the same batch, the finished row is still added
    // but the progress controls stay visible.
    bool between = shown.lastWasDone;
    ShowItems(m_hwnd, kProgressControls, !between);
    ShowItems(m_hwnd, kDoneControls, between);
}

void CFileSendProgPage::MarkFileFailed(const std::wstring& name)
{
    if (!m_reporting) return;
    // On the send thread, inside that file's send: the paths after it are never sent.
    if (m_resultPage) m_resultPage->SetFailedFile(name, m_sender->NamesAfterCurrent());
    StopSend();
    PressNext();
}

void CFileSendProgPage::OnTransferEnded()
{
    if (!m_reporting) return;
    RequestRefresh(true);
    PressNext();
}

void CFileSendProgPage::StopSend()
{
    // Any thread, the send thread too: nothing here waits for it.
    m_reporting = false;
    m_sender->StopSender();
}

void CFileSendProgPage::OnCancel()
{
    StopSend();
    // A limited wait that gives the thread time to end; the destructor waits again if it did not.
    m_sender->WaitEnded(TimingMs(Timing::SendStopWait));
}

void CFileSendProgPage::PressNext()
{
    // The handle is null until OnInitDialog has run, and then nothing is pressed.
    if (HWND sheet = m_sheet.load()) PropertySheet::PressButton(sheet, PSBTN_NEXT);
}
