// The send wizard's progress page and the send thread that hands the files to the FTP client.
#pragma once
#include "CritSec.h"
#include "Handle.h"
#include "FileSendList.h"
#include "ProgressBar.h"
#include "PropertyPage.h"
#include "SendClient.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CFileSendResultPage;

// The send thread: every path in order, until the last or until it is stopped.
class CWFDFileSender {
public:
    CWFDFileSender(ISendClient& client, const std::vector<std::wstring>& files);
    ~CWFDFileSender();
    CWFDFileSender(const CWFDFileSender&) = delete;
    CWFDFileSender& operator=(const CWFDFileSender&) = delete;

    bool Start();
    bool Started() const { return static_cast<bool>(m_thread); }
    // Sets the stop event and aborts the current transfer; the thread ends by itself.
    void StopSender();
    // True when the thread has ended (or never ran) within the time.
    bool WaitEnded(DWORD ms) const;
    // The result of the last file sent.
    bool SendAllFiles();
    // The names of the paths after the one being sent, which a failure leaves unsent.
    std::vector<std::wstring> NamesAfterCurrent() const;

private:
    static DWORD WINAPI SndFileThread(void* self);

    ISendClient& m_client;
    const std::vector<std::wstring>& m_files;
    std::atomic<size_t> m_current{0};
    UniqueHandle m_thread;
    UniqueHandle m_stopEvent{CreateManualResetEvent()};
};

class CFileSendProgPage : public PropertyPage, public ISendProgressSink {
public:
    CFileSendProgPage(ISendClient& client, const std::vector<std::wstring>& files);
    ~CFileSendProgPage() override;

    void SetResultPage(CFileSendResultPage* page) { m_resultPage = page; }
    // Before Next to this page, from the connect wait thread.
    void SetPeer(int ctrlLineIndex, const std::wstring& peerName);

    // ISendProgressSink, on the transfer threads.
    void UpdateProgress(const std::wstring& fileName, uint32_t percent, uint64_t bytes, uint64_t speedKBps) override;
    void MarkFileFailed(const std::wstring& fileName) override;
    void OnTransferEnded() override;
    // No more reports are taken; the sender stops and the transfer is aborted.
    void StopSend();

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    void OnCancel() override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    // What the transfer threads reported since the page last showed it.
    struct Shown {
        std::wstring fileText;   // set when a new file began
        std::wstring speedText;  // set when a speed came
        int barPos = -1;
        std::vector<CFileItem> doneRows;
        bool lastWasDone = false;
        bool any = false;
    };
    void Refresh();
    void RequestRefresh(bool now);
    void PressNext();

    ISendClient& m_client;
    CFileSendResultPage* m_resultPage = nullptr;
    std::wstring m_doneFormat, m_cancelText, m_nextText, m_peerFormat, m_fileFormat, m_speedFormat, m_listTitle;
    std::wstring m_peerName;
    int m_ctrlLineIndex = 0;
    UniqueIcon m_pageIcon;
    UniqueIcon m_busyCursor;
    ProgressBar m_progressBar;
    CFileSendList m_fileList;
    std::atomic<HWND> m_sheet{nullptr};

    CCritSec m_stateLock; // everything below, written by the transfer threads
    std::wstring m_currentFile;
    uint64_t m_currentBytes = 0;
    uint32_t m_currentPercent = 0;
    Shown m_shown;
    ULONGLONG m_lastPost = 0;
    bool m_postPending = false;
    std::atomic<bool> m_reporting{true};

    std::unique_ptr<CWFDFileSender> m_sender;
};
