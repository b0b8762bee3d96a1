// The send wizard thread: from the tray's device to the closed wizard and the disconnect.
#include "SendWizard.h"

#include "MistrelApp.h"
#include "PageTexts.h"
#include "TobrinthIds.h"
#include "Trace.h"

CFileSendThrd::CFileSendThrd(SendContext& context, HANDLE doneEvent) : m_context(context), m_doneEvent(doneEvent) {}

CFileSendThrd::~CFileSendThrd()
{
    Stop(INFINITE); // the wizard does not watch the stop event: this waits for its end
    DeletePages();
}

void CFileSendThrd::SetupSendSheet()
{
    std::wstring caption = LoadTexts({IDS_FILE_TRANSFER_CAPTION})[0];
    m_sheet = std::make_unique<PropertySheet>(PropertySheet::Kind::Wizard, caption);
    if (!m_waitPage) m_waitPage = std::make_unique<CFTPSendConnWaitPage>(m_context);
    if (!m_progressPage) m_progressPage = std::make_unique<CFileSendProgPage>(m_context.Client, m_context.Details.SendFiles);
    if (!m_resultPage) m_resultPage = std::make_unique<CFileSendResultPage>();
    m_progressPage->SetResultPage(m_resultPage.get());
    m_waitPage->SetPages(m_progressPage.get(), m_resultPage.get());
    m_sheet->AddPage(*m_waitPage);
    m_sheet->AddPage(*m_progressPage);
    m_sheet->AddPage(*m_resultPage);
}

bool CFileSendThrd::InitInstance()
{
    RunSendWizard();
    SetEvent(m_doneEvent);
    return false;
}

void CFileSendThrd::RunSendWizard()
{
    bool addedByUs = false, hadDevices = false;
    {
        std::unique_ptr<CNamedPipeClntIntf> tray = m_context.MakePipeIntf();
        std::wstring list;
        tray->ObtainDevices(true, list, addedByUs, hadDevices);
        TraceInfo(L"Connected here value : %d\n", (int)addedByUs);
    }
    if (!addedByUs && !hadDevices) {
        DeletePages();
        return; // no tray, no device: nothing is shown
    }
    if (m_sheet && m_waitPage) {
        m_waitPage->AddedByUs = addedByUs;
        m_sheetResult = m_sheet->DoModal();
    }
    // The pages go first: they wait for the connect wait and send threads, which may still
    // talk to the tray and the peer.
    DeletePages();
    // The device the send used: the connect wait may have found it only on a later poll.
    if (addedByUs) {
        std::unique_ptr<CNamedPipeClntIntf> tray = m_context.MakePipeIntf();
        tray->SendDisconnectDeviceCmd(m_context.Details.PeerMacText);
    }
    if (!m_sheet || m_sheetResult < 0) {
        std::wstring text = LoadTexts({IDS_SEND_FAILED})[0];
        MessageBoxW(nullptr, text.c_str(), L"Mistrel", MB_OK | MB_ICONERROR);
    }
}

void CFileSendThrd::DeletePages()
{
    // The connect wait thread uses the other two pages: its page goes first.
    m_waitPage.reset();
    m_progressPage.reset();
    m_resultPage.reset();
}

SendWizardRun::SendWizardRun(CMistrelApp& app)
    : m_client(app.SendToCmdLine),
      m_context{app.SendToCmdLine, app.SendFailedEvent.Get(), m_client,
                [&app] { return std::make_unique<CNamedPipeClntIntf>(app.SendToCmdLine); }},
      m_thread(m_context, app.WizardDoneEvent.Get())
{
}

bool SendWizardRun::Start()
{
    if (!m_thread.Create()) return false;
    m_thread.SetupSendSheet();
    return true;
}

std::unique_ptr<SendWizardRun> StartSendWizard(CMistrelApp& app)
{
    auto run = std::make_unique<SendWizardRun>(app);
    if (!run->Start()) return nullptr;
    ResetEvent(app.WizardDoneEvent.Get());
    run->Resume();
    return run;
}
