// The send wizard thread: device query, the three-page wizard, the closing disconnect.
#pragma once
#include "ConnWaitPage.h"
#include "FileSendProgPage.h"
#include "FileSendResultPage.h"
#include "PropertySheet.h"
#include "SendContext.h"
#include "UiThread.h"

#include <memory>

class CMistrelApp;

class CFileSendThrd : public UiThread {
public:
    // doneEvent: set when the wizard and its closing disconnect are over.
    CFileSendThrd(SendContext& context, HANDLE doneEvent);
    ~CFileSendThrd() override;

    // Builds the sheet and its pages; before the thread runs.
    void SetupSendSheet();
    // The sheet's result: -2 while it never ran.
    INT_PTR SheetResult() const { return m_sheetResult; }

protected:
    // The wizard, then the done event; false, so the thread ends.
    bool InitInstance() override;

private:
    void RunSendWizard();
    void DeletePages();

    SendContext& m_context;
    HANDLE m_doneEvent;
    std::unique_ptr<PropertySheet> m_sheet;
    std::unique_ptr<CFTPSendConnWaitPage> m_waitPage;
    std::unique_ptr<CFileSendProgPage> m_progressPage;
    std::unique_ptr<CFileSendResultPage> m_resultPage;
    INT_PTR m_sheetResult = -2;
};

// The program's send: its client and context live as long as the thread object.
class SendWizardRun {
public:
    explicit SendWizardRun(CMistrelApp& app);
    // False when no thread could be made (the main thread then waits for nothing).
    bool Start();
    void Resume() { m_thread.Resume(); }

private:
    FtpSendClient m_client;
    SendContext m_context;
    CFileSendThrd m_thread;
};

// Starts the send wizard thread suspended, builds its wizard, resets WizardDoneEvent and
// resumes it; none when no thread could be made.
std::unique_ptr<SendWizardRun> StartSendWizard(CMistrelApp& app);
