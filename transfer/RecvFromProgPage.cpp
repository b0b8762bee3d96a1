// The receive progress page: reports from the server thinned to the page, its three views, Finish and Cancel.
#include "RecvFromProgPage.h"

#include "PropertySheet.h"
#include "ReceiveRes.h"
#include "RecvPageServer.h"
#include "RecvText.h"
#include "ResourceHandle.h"
#include "TextUtil.h"
#include "Timing.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"
#include "Trace.h"
#include "Window.h"

#include <shlobj.h>

#include <algorithm>

namespace {

// The page's own note to itself that reports are waiting.
constexpr UINT kReportsWaiting = WM_APP + 1;
constexpr UINT_PTR kReportTimer = 1;
// Block reports reach the controls at most this often; completion and failure at once.
constexpr DWORD kReportIntervalMs = 100;

// The controls of one view and its wizard buttons. Each entry of the table names the same set of
// controls, either shown or hidden, so the result does not depend on the view before. A control
// added to one entry has to be added to the others.
struct ViewControls {
    std::initializer_list<int> shown;
    std::initializer_list<int> hidden;
    DWORD buttons;
};

// Indexed by View. The failed view's lists are added when files were received.
const ViewControls kViews[] = {
    {{IDC_RX_PROGRESS, IDC_RX_SPEED, IDC_RX_FILE, IDC_RX_SENDER},
     {IDC_RX_FAILED_ICON, IDC_RX_FAILED, IDC_RX_CURSOR, IDC_RX_WAITING, IDC_RX_LIST, IDC_RX_LIST_TITLE, IDC_RX_FOLDER,
      IDC_RX_FOLDER_LABEL, IDC_RX_BROWSE, IDC_RX_OPEN_FOLDER, IDC_RX_FAILED_LIST, IDC_RX_FAILED_TITLE},
     0},
    {{IDC_RX_CURSOR, IDC_RX_WAITING, IDC_RX_LIST, IDC_RX_LIST_TITLE, IDC_RX_FOLDER, IDC_RX_FOLDER_LABEL, IDC_RX_BROWSE,
      IDC_RX_OPEN_FOLDER},
     {IDC_RX_PROGRESS, IDC_RX_SPEED, IDC_RX_FILE, IDC_RX_SENDER, IDC_RX_FAILED, IDC_RX_FAILED_ICON, IDC_RX_FAILED_LIST,
      IDC_RX_FAILED_TITLE},
     PSWIZB_FINISH},
    {{IDC_RX_FAILED, IDC_RX_FAILED_ICON, IDC_RX_FOLDER, IDC_RX_FOLDER_LABEL, IDC_RX_BROWSE, IDC_RX_OPEN_FOLDER},
     {IDC_RX_CURSOR, IDC_RX_WAITING, IDC_RX_LIST, IDC_RX_LIST_TITLE, IDC_RX_PROGRESS, IDC_RX_SPEED, IDC_RX_FILE,
      IDC_RX_SENDER, IDC_RX_FAILED_LIST, IDC_RX_FAILED_TITLE},
     PSWIZB_FINISH},
};

// Empty when the shell gives no Downloads path. The closing backslash lets file names be appended
// directly, as StoredSize and the move do.
std::wstring DownloadsFolder()
{
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path))) folder = std::wstring(path) + L"\\";
    ::CoTaskMemFree(path);
    return folder;
}

// Loaded without LR_SHARED, so the icon belongs to the caller, who has to see to its destruction.
HICON LoadProgramIcon(UINT id, int size)
{
    return static_cast<HICON>(
        ::LoadImageW(Window::ProgramModule(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_VGACOLOR));
}

} // namespace

CRecvFromProgPage::CRecvFromProgPage(HWND owner) : PropertyPage(IDD_RECV_PROGRESS), m_owner(owner)
{
    LoadTexts();
    m_largeIcon.Reset(LoadProgramIcon(IDI_RECV_LARGE, 128));
}

CRecvFromProgPage::~CRecvFromProgPage()
{
    // The server is told to forget the page before any of it is torn down, since it holds a plain
    // pointer to it.
    Detach();
    FreeFileItems();
}

void CRecvFromProgPage::LoadTexts()
{
    TobrinthWrapper texts;
    m_cancelText = LoadStr(IDS_CANCEL);
    m_finishText = LoadStr(IDS_FINISH);
    m_senderFormat = LoadStr(IDS_RECEIVING_FROM);
    m_fileFormat = LoadStr(IDS_FILE);
    m_speedFormat = LoadStr(IDS_SPEED);
    m_waitingFormat = LoadStr(IDS_RECEIVE_WAITING_FOR);
    m_listTitle = LoadStr(IDS_RECEIVED_LIST_TITLE);
    m_checkText = LoadStr(IDS_OPEN_FOLDER_WHEN_DONE);
    m_browseText = LoadStr(IDS_BROWSE);
    m_folderLabel = LoadStr(IDS_RECEIVE_FOLDER_LABEL);
    m_failedFormat = LoadStr(IDS_RECEIVE_FILE_FAILED);
    SetHeaderTitle(LoadStr(IDS_RECEIVE_PROGRESS_HEADER));
}

void CRecvFromProgPage::SetCurrentFileName(const std::wstring& name)
{
    CAutoLock lock(m_reportLock);
    m_currentFile = name;
    m_reports.fileName = name;
    m_reports.fileChanged = true;
}

BOOL CRecvFromProgPage::OnInitDialog()
{
    m_progress.AttachItem(m_hwnd, IDC_RX_PROGRESS);
    m_list.AttachItem(m_hwnd, IDC_RX_LIST);
    m_failedList.AttachItem(m_hwnd, IDC_RX_FAILED_LIST);
    m_cursor.Load(Window::ProgramModule(), IDR_RECV_BUSY_CURSOR, m_hwnd, IDC_RX_CURSOR);
    // Matches the percent values of the reports, which go to the bar unscaled.
    m_progress.SetRange(0, 100);
    return TRUE;
}

bool CRecvFromProgPage::OnSetActive()
{
    PropertySheet* sheet = GetSheet();
    if (sheet) {
        sheet->SetWizardButtons(0);
        sheet->SetButtonText(PSWIZB_CANCEL, m_cancelText);
        sheet->SetButtonText(PSWIZB_FINISH, m_finishText);
    }
    SetText(IDC_RX_SENDER, FormatText(m_senderFormat, m_peerName));
    SetText(IDC_RX_WAITING, FormatText(m_waitingFormat, m_peerName));
    SetText(IDC_RX_LIST_TITLE, m_listTitle);
    SetText(IDC_RX_FAILED_TITLE, m_listTitle);
    SetText(IDC_RX_OPEN_FOLDER, m_checkText);
    SetText(IDC_RX_FOLDER_LABEL, m_folderLabel);
    SetText(IDC_RX_FOLDER, ReceiveFolder());
    SetText(IDC_RX_BROWSE, m_browseText);
    SetText(IDC_RX_PEER, m_peerName);
    ::SendDlgItemMessageW(m_hwnd, IDC_RX_ICON, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(m_largeIcon.Get()));
    ::BringWindowToTop(m_hwnd);
    ::SetForegroundWindow(GetSheetHwnd());
    if (m_pageShown) ::SetEvent(m_pageShown);
    if (m_list.GetItemCount() == 0 && m_rowCount == 0) {
        m_list.InsertColumns();
        m_failedList.InsertColumns();
    }
    m_failedIcon.Reset(LoadProgramIcon(IDI_RECV_FAILED, 36));
    ::SendDlgItemMessageW(m_hwnd, IDC_RX_FAILED_ICON, STM_SETIMAGE, IMAGE_ICON,
                          reinterpret_cast<LPARAM>(m_failedIcon.Get()));
    ShowView(View::Receiving);
    ::ShowWindow(m_hwnd, SW_SHOW);
    // Reports that came before the window are shown now; later ones are posted.
    m_window = m_hwnd;
    ::SetTimer(m_hwnd, kReportTimer, kReportIntervalMs, nullptr);
    ApplyReports();
    if (m_server) m_server->AttachRecvPage(this);
    return true;
}

void CRecvFromProgPage::SetReceiveFolder(const std::wstring& folder)
{
    std::wstring value = folder.empty() ? DownloadsFolder() : FolderWithSlash(folder);
    CAutoLock lock(m_reportLock);
    m_receiveFolder = std::move(value);
}

std::wstring CRecvFromProgPage::ReceiveFolder() const
{
    {
        CAutoLock lock(m_reportLock);
        if (!m_receiveFolder.empty()) return m_receiveFolder;
    }
    std::wstring downloads = DownloadsFolder();
    CAutoLock lock(m_reportLock);
    if (m_receiveFolder.empty()) m_receiveFolder = downloads;
    return m_receiveFolder;
}

uint64_t CRecvFromProgPage::StoredSize(const std::wstring& fileName, uint64_t reported) const
{
    // Block reports are thinned on the way: the stored file knows its full size.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW((ReceiveFolder() + fileName).c_str(), GetFileExInfoStandard, &data)) return reported;
    uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return size > reported ? size : reported;
}

void CRecvFromProgPage::UpdateProgress(const std::wstring& fileName, DWORD percent, uint64_t bytes, DWORD speedKBs)
{
    TraceInfo(L"Progress value received: %s,%d,%I64u,%d\n", fileName.c_str(), static_cast<int>(percent), bytes,
              static_cast<int>(speedKBs));
    bool complete = !fileName.empty() && percent == 100 && bytes == 0 && speedKBs == 0;
    {
        CAutoLock lock(m_reportLock);
        if (m_detached) {
            if (complete) RememberUnlisted(fileName);
            return;
        }
        if (percent >= 1 && percent <= 100) {
            m_currentPercent = percent;
            m_reports.percent = static_cast<int>(percent);
        }
        if (speedKBs != 0) m_reports.speed = speedKBs;
        if ((!fileName.empty() && fileName != m_currentFile) || percent == 0 || percent == 1) {
            m_reports.fileName = fileName;
            m_reports.fileChanged = true;
            m_reports.view = View::Receiving;
            m_reports.viewChanged = true;
            m_currentFile = fileName;
            m_currentPercent = 0;
            m_currentBytes = 0;
        }
        if (bytes != 0) m_currentBytes = bytes;
        complete = complete && fileName == m_currentFile;
        bytes = m_currentBytes;
    }
    if (complete) {
        Complete(fileName, StoredSize(fileName, bytes));
        return;
    }
    Post(false);
}

// The direct way to report a finished file: the caller supplies the size, so neither the closing
// pattern of UpdateProgress nor a look at the stored file is needed.
void CRecvFromProgPage::FileCompleted(const std::wstring& fileName, uint64_t bytes)
{
    {
        CAutoLock lock(m_reportLock);
        if (m_detached) {
            RememberUnlisted(fileName);
            return;
        }
        m_currentFile = fileName;
        m_currentBytes = bytes;
    }
    Complete(fileName, bytes);
}

// Under m_reportLock.
void CRecvFromProgPage::RememberUnlisted(const std::wstring& name)
{
    // An empty name is ignored and a repeated one is kept once, so the message at Finish names a
    // file a single time.
    if (!name.empty() && std::find(m_unlisted.begin(), m_unlisted.end(), name) == m_unlisted.end())
        m_unlisted.push_back(name);
}

// Leaves out what the caller already has: with "a" and "b" remembered and "a" in names, only "b"
// is returned.
std::vector<std::wstring> CRecvFromProgPage::UnlistedFiles(const std::vector<std::wstring>& names)
{
    std::vector<std::wstring> unlisted;
    CAutoLock lock(m_reportLock);
    for (auto& name : m_unlisted)
        if (std::find(names.begin(), names.end(), name) == names.end()) unlisted.push_back(name);
    return unlisted;
}

// Both completion paths end here, after they have released m_reportLock. The row is only queued,
// because the lists are filled on the window's thread by ApplyReports.
void CRecvFromProgPage::Complete(const std::wstring& name, uint64_t bytes)
{
    AddFileItem(name, bytes);
    {
        CAutoLock lock(m_reportLock);
        m_reports.rows.push_back({name, bytes});
        m_reports.view = View::Waiting;
        m_reports.viewChanged = true;
    }
    TraceInfo(L"Added to display list: %s,%I64u\n", name.c_str(), bytes);
    // Urgent, so a finished file does not wait for the report interval.
    Post(true);
}

void CRecvFromProgPage::MarkFileFailed(const std::wstring& fileName)
{
    // Called from inside the server's report path: no call back into the server here, the
    // page just hears nothing more.
    {
        CAutoLock lock(m_reportLock);
        // The page hears nothing after the first failure: that file stays the one named.
        if (m_detached) return;
        m_detached = true;
        m_reports.failedName = fileName;
        m_reports.view = View::Failed;
        m_reports.viewChanged = true;
    }
    Post(true);
}

void CRecvFromProgPage::Post(bool urgent)
{
    // Read once into a local, because OnDestroy can clear the member between the test and the
    // post.
    HWND window = m_window;
    if (!window) return; // shown when the page becomes active
    CAutoLock lock(m_reportLock);
    ULONGLONG now = ::GetTickCount64();
    // At most one message is under way; the flag falls when ApplyReports puts fresh reports in
    // place. Block reports at 0, 40, 90 and 120 ms thus lead to posts at 0 and 120 at most, and
    // the ones between are merged into the stored values.
    if (m_reports.posted || (!urgent && now - m_lastPost < kReportIntervalMs)) return; // the timer takes it
    // When the post fails the flag stays false, so a later report can try again.
    m_reports.posted = ::PostMessageW(window, kReportsWaiting, 0, 0) != FALSE;
    m_lastPost = now;
}

// Runs on the window's thread, from the posted message, the timer and OnSetActive. When nothing
// was reported since the last run, no control is touched.
void CRecvFromProgPage::ApplyReports()
{
    Reports r;
    {
        CAutoLock lock(m_reportLock);
        // The whole batch is taken out under the lock and shown without it, so the reporting side
        // is not held up while the controls are updated.
        r = std::move(m_reports);
        m_reports = Reports{};
        m_reports.view = r.view;
    }
    // A negative percent means that none came since the last run.
    if (r.percent >= 0) m_progress.SetPos(r.percent);
    if (r.speed != 0) SetText(IDC_RX_SPEED, FormatNumber(m_speedFormat, r.speed));
    if (r.fileChanged) SetText(IDC_RX_FILE, FormatText(m_fileFormat, r.fileName));
    // Rows are added, not merged, so each completed file shows up even when several finish between
    // two runs. Both lists get them, because the failed view has a list of its own for the files
    // received before the failure.
    for (auto& row : r.rows) {
        m_list.AddFileRow(row.name, row.size);
        m_failedList.AddFileRow(row.name, row.size);
        ++m_rowCount;
    }
    if (!r.failedName.empty()) SetText(IDC_RX_FAILED, FormatText(m_failedFormat, r.failedName));
    if (r.viewChanged) {
        // The failed view follows the waiting-for-more view, as the failure ends the file.
        if (r.view == View::Failed) ShowView(View::Waiting);
        ShowView(r.view);
    }
}

void CRecvFromProgPage::ShowView(View view)
{
    const ViewControls& controls = kViews[static_cast<int>(view)];
    for (int id : controls.hidden) ::ShowWindow(GetItem(id), SW_HIDE);
    for (int id : controls.shown) ::ShowWindow(GetItem(id), SW_SHOW);
    // ApplyReports adds its rows before it changes the view, so files completed in the same batch
    // as the failure already count here.
    if (view == View::Failed && m_rowCount > 0) {
        ::ShowWindow(GetItem(IDC_RX_FAILED_TITLE), SW_SHOW);
        ::ShowWindow(GetItem(IDC_RX_FAILED_LIST), SW_SHOW);
    }
    m_cursor.Show(view == View::Waiting);
    if (GetSheet()) GetSheet()->SetWizardButtons(controls.buttons);
}

LRESULT CRecvFromProgPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kReportsWaiting) {
        ApplyReports();
        return 0;
    }
    return PropertyPage::OnMessage(msg, wParam, lParam);
}

void CRecvFromProgPage::OnTimer(UINT_PTR id)
{
    // Picks up what Post held back: without the timer, the last block report within an interval
    // would stay unseen until another one came.
    if (id == kReportTimer) ApplyReports();
}

void CRecvFromProgPage::OnDestroy()
{
    // Cleared first, so that Post stops sending to a window that is going away; later reports are
    // merely stored.
    m_window = nullptr;
    ::KillTimer(m_hwnd, kReportTimer);
}

void CRecvFromProgPage::Detach()
{
    if (m_server) m_server->AttachRecvPage(nullptr);
}

// Ends the session on the server's side, for Finish and Cancel alike. The page lets go first, then
// the control connection is closed if it is still there, and the receive is marked finished last.
// Without a server nothing is left to do.
void CRecvFromProgPage::EndReceive()
{
    Detach();
    if (!m_server) return;
    if (m_server->HasCtrlPort(m_controlIndex)) {
        ::Sleep(TimingMs(Timing::RecvDisconnectPause));
        m_server->QueueCtrlDisconnect(m_controlIndex);
    }
    m_server->SetReceiveFinished();
}

// Nothing is moved on Cancel: files already completed stay in the receive folder.
void CRecvFromProgPage::OnCancel()
{
    EndReceive();
}

bool CRecvFromProgPage::OnWizardFinish()
{
    // Detached before the files are collected, so that the page takes no more reports while they
    // are being moved. The Detach inside EndReceive then only repeats this.
    Detach();
    MoveAndShowFiles();
    EndReceive();
    return true;
}

bool CRecvFromProgPage::OnCommand(WORD id, WORD code, HWND ctl)
{
    if (id == IDC_RX_BROWSE && code == BN_CLICKED) {
        OnBrowse();
        return true;
    }
    return PropertyPage::OnCommand(id, code, ctl);
}

void CRecvFromProgPage::MoveAndShowFiles()
{
    std::wstring dest = TrimText(ControlText(m_hwnd, IDC_RX_FOLDER));
    if (dest.empty()) return;
    std::vector<std::wstring> names = CollectReceivedFiles();
    std::vector<std::wstring> unlisted = UnlistedFiles(names);
    if (names.empty() && unlisted.empty()) return;
    // The receive folder itself, however typed, is no move: the files are already there.
    std::wstring folder = ReceiveFolder();
    bool move = !SameFolder(dest, folder);
    std::vector<ReceivedFileMove> files = MoveReceivedFiles(move, folder, dest, names);
    if (move) ShowFilesLeftBehind(files, unlisted);
    if (files.empty()) return;
    TraceInfo(L"Entering DisplayFilesIfChecked function\n");
    DisplayFilesIfChecked(FolderWithSlash(dest), files);
}

void CRecvFromProgPage::ShowFilesLeftBehind(const std::vector<ReceivedFileMove>& files,
                                            const std::vector<std::wstring>& unlisted)
{
    std::wstring names;
    for (auto& f : files)
        if (!f.moved) names += L"\n" + f.name;
    for (auto& name : unlisted) names += L"\n" + name;
    if (names.empty()) return;
    std::wstring format, title;
    {
        TobrinthWrapper texts;
        format = LoadStr(IDS_RECEIVE_NOT_MOVED);
        title = LoadStr(IDS_FILE_TRANSFER_CAPTION);
    }
    std::wstring text = FormatText(format, ReceiveFolder()) + L"\n" + names;
    ::MessageBoxW(GetSheetHwnd(), text.c_str(), title.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void CRecvFromProgPage::DisplayFilesIfChecked(const std::wstring& folder, const std::vector<ReceivedFileMove>& files)
{
    if (::SendDlgItemMessageW(m_hwnd, IDC_RX_OPEN_FOLDER, BM_GETCHECK, 0, 0) != BST_CHECKED) return;
    PIDLIST_ABSOLUTE folderId = ::ILCreateFromPathW(folder.c_str());
    if (!folderId) return;
    // Owns the full item ids. A path that gives no id, such as that of a file that is not there,
    // is left out of the selection.
    std::vector<PIDLIST_ABSOLUTE> items;
    for (auto& f : files)
        if (PIDLIST_ABSOLUTE item = ::ILCreateFromPathW(f.listedPath.c_str())) items.push_back(item);
    std::vector<PCUITEMID_CHILD> children;
    // ILFindLastID returns a pointer into the item, not a copy, so the items may be freed only
    // after the folder has been opened.
    for (auto item : items) children.push_back(::ILFindLastID(item));
    ::SHOpenFolderAndSelectItems(folderId, static_cast<UINT>(children.size()), children.data(), 0);
    for (auto item : items) ::ILFree(item);
    ::ILFree(folderId);
}

bool CRecvFromProgPage::ShowFolderBrowser(std::wstring& path)
{
    BROWSEINFOW info{};
    // Owned by the sheet, so that Finish and Cancel cannot run while it is open.
    info.hwndOwner = GetSheetHwnd();
    info.lpszTitle = L"";
    // Limits the choice to file system folders, as others have no path to move files to.
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE picked = ::SHBrowseForFolderW(&info);
    // No id comes back when the user cancels; path then keeps what the caller put in.
    if (!picked) return false;
    wchar_t buffer[MAX_PATH] = {};
    bool ok = ::SHGetPathFromIDListW(picked, buffer) != FALSE;
    ::CoTaskMemFree(picked);
    if (ok) path = buffer;
    return ok && !path.empty();
}

void CRecvFromProgPage::OnBrowse()
{
    std::wstring path = ControlText(m_hwnd, IDC_RX_FOLDER);
    // Changes only the text in the control. m_receiveFolder still names the place where the files
    // arrive, and Finish compares the two to decide whether to move.
    if (ShowFolderBrowser(path) && !path.empty()) SetText(IDC_RX_FOLDER, path);
}
