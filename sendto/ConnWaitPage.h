// The send wizard's first page and its thread: complete the peer details, connect and log in.
#pragma once
#include "CmnPageSetup.h"
#include "Handle.h"
#include "PropertyPage.h"
#include "SendContext.h"
#include "UiThread.h"

#include <memory>

class CFTPSendConnWaitPage;
class CFileSendProgPage;
class CFileSendResultPage;

// Ends on its stop event: every wait in it watches that event, a tray request it is inside
// included. It is never terminated.
class CFTPSendConnWaitThrd : public UiThread {
public:
    explicit CFTPSendConnWaitThrd(SendContext& context);
    ~CFTPSendConnWaitThrd() override;

    // Sets the stop event and aborts the client; true when the thread has ended within ms.
    bool StopConnectWait(DWORD ms);

    int CtrlLineIndex = 0;
    bool AddedByUs = false;
    CFTPSendConnWaitPage* WaitPage = nullptr;
    CFileSendProgPage* ProgressPage = nullptr;
    CFileSendResultPage* ResultPage = nullptr;

protected:
    // The whole connect wait; false, so the thread ends after it.
    bool InitInstance() override;

private:
    bool ConnectToPeer();
    bool PollDeviceDetails();
    bool HandOverCtrlPort();
    void PressButton(int button);

    SendContext& m_context;
};

class CFTPSendConnWaitPage : public PropertyPage {
public:
    explicit CFTPSendConnWaitPage(SendContext& context);
    ~CFTPSendConnWaitPage() override;

    void SetPages(CFileSendProgPage* progress, CFileSendResultPage* result);
    // Ends the connect wait thread; true.
    bool CleanUp();
    // The sheet's window, for the connect wait thread's presses.
    HWND SheetWindow() const { return GetSheetHwnd(); }

    bool AddedByUs = false;
    int CtrlLineIndex = 0;

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    void OnCancel() override;
    LRESULT OnNotify(int id, NMHDR* hdr) override;

private:
    SendContext& m_context;
    std::unique_ptr<CFTPSendConnWaitThrd> m_waitThread;
    PageHelpLink m_link;
    CFileSendProgPage* m_progressPage = nullptr;
    CFileSendResultPage* m_resultPage = nullptr;
    std::wstring m_cancelText, m_nextText;
    UniqueIcon m_busyCursor;
};
