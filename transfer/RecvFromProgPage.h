#pragma once
// The receive progress page: the file arriving, the files received so far, and the folder they go to.
#include "BusyCursor.h"
#include "CritSec.h"
#include "FileItem.h"
#include "FileRecvList.h"
#include "Handle.h"
#include "ProgressBar.h"
#include "PropertyPage.h"
#include "ReceivedFileMove.h"
#include "RecvProgressSink.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class IRecvPageServer;

class CRecvFromProgPage : public PropertyPage, public IRecvProgressSink {
public:
    explicit CRecvFromProgPage(HWND owner);
    ~CRecvFromProgPage() override;

    // Set by the receive process before the page is shown.
    void SetServer(IRecvPageServer* server) { m_server = server; }
    void SetPageShownEvent(HANDLE event) { m_pageShown = event; }
    void SetPeerName(const std::wstring& name) { m_peerName = name; }
    // These two may come while the server's threads already report to the page.
    void SetCurrentFileName(const std::wstring& name);
    // Empty: the Downloads folder.
    void SetReceiveFolder(const std::wstring& folder);
    std::wstring ReceiveFolder() const;
    void SetControlIndex(int index) { m_controlIndex = index; }
    // The page's window while it is shown; null before and after. Any thread.
    HWND Window() const { return m_window; }
    int ControlIndex() const { return m_controlIndex; }

    // Reports of the FTP server's threads; they only store and post, never wait on the page.
    // Percent 100 with bytes 0 and speed 0: the named file is complete.
    void UpdateProgress(const std::wstring& fileName, DWORD percent, uint64_t bytes, DWORD speedKBs) override;
    // A complete file with its own byte count, so that a report thinned away loses nothing.
    void FileCompleted(const std::wstring& fileName, uint64_t bytes);
    void MarkFileFailed(const std::wstring& fileName) override;

    bool AddFileItem(const std::wstring& name, uint64_t size) { return m_files.AddFileItem(name, size); }
    void FreeFileItems() { m_files.FreeFileItems(); }
    std::vector<std::wstring> CollectReceivedFiles() const { return m_files.CollectReceivedFiles(); }

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    bool OnWizardFinish() override;
    void OnCancel() override;
    bool OnCommand(WORD id, WORD code, HWND ctl) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    // The folder the user picked; false when none. The shell's folder browser, owned by the sheet.
    virtual bool ShowFolderBrowser(std::wstring& path);

private:
    enum class View { Receiving, Waiting, Failed };
    // What the reports changed since the page last looked, kept under m_reportLock.
    struct Reports {
        View view = View::Receiving;
        bool viewChanged = false;
        std::wstring fileName;
        bool fileChanged = false;
        int percent = -1;
        DWORD speed = 0;
        std::vector<CFileItem> rows;
        std::wstring failedName;
        bool posted = false;
    };

    void LoadTexts();
    void Post(bool urgent);
    void ApplyReports();
    void ShowView(View view);
    void Complete(const std::wstring& name, uint64_t bytes);
    uint64_t StoredSize(const std::wstring& fileName, uint64_t reported) const;
    void Detach();
    void EndReceive();
    void MoveAndShowFiles();
    void DisplayFilesIfChecked(const std::wstring& folder, const std::vector<ReceivedFileMove>& files);
    void ShowFilesLeftBehind(const std::vector<ReceivedFileMove>& files, const std::vector<std::wstring>& unlisted);
    // Completed files that the page did not list (they came after a failure), less those of names.
    std::vector<std::wstring> UnlistedFiles(const std::vector<std::wstring>& names);
    void RememberUnlisted(const std::wstring& name);
    void OnBrowse();
    void SetText(int id, const std::wstring& text) { ::SetDlgItemTextW(m_hwnd, id, text.c_str()); }

    HWND m_owner;
    IRecvPageServer* m_server = nullptr;
    HANDLE m_pageShown = nullptr;
    std::wstring m_peerName;
    int m_controlIndex = -1;
    UniqueIcon m_largeIcon, m_failedIcon;

    // Texts from the resource library.
    std::wstring m_cancelText, m_finishText, m_senderFormat, m_fileFormat, m_speedFormat, m_waitingFormat,
        m_listTitle, m_checkText, m_browseText, m_folderLabel, m_failedFormat;

    // Under m_reportLock: the receive folder is read by the server's threads too (a stored
    // file's size), and the current-file fields are set by the receive process as well.
    mutable std::wstring m_receiveFolder; // the Downloads folder once it was asked for empty
    std::wstring m_currentFile;
    uint64_t m_currentBytes = 0;
    DWORD m_currentPercent = 0;
    bool m_detached = false;
    // Under m_reportLock: files that completed after a failure (another sender's). The page
    // shows them no more, so they stay in the receive folder and Finish names them.
    std::vector<std::wstring> m_unlisted;

    mutable CCritSec m_reportLock;
    Reports m_reports;
    ULONGLONG m_lastPost = 0;
    std::atomic<HWND> m_window{nullptr};

    ProgressBar m_progress;
    BusyCursor m_cursor;
    CFileRecvList m_list, m_failedList;
    CFileItemList m_files;
    int m_rowCount = 0;
};
