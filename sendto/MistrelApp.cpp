// Mistrel's start-up order and its three actions: install, uninstall, send.
#include <winsock2.h>

#include "MistrelApp.h"

#include "LinkUpdate.h"
#include "ResourceHandle.h"
#include "SendPolicy.h"
#include "SendWizard.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"
#include "Trace.h"

#include <commctrl.h>
#include <objbase.h>

namespace {

constexpr const wchar_t kCaption[] = L"Mistrel";

std::wstring LoadText(UINT id)
{
    TobrinthWrapper texts;
    return LoadStr(id);
}

UniqueHandle ManualResetEvent()
{
    return UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

} // namespace

// Also used before any wizard exists, so the box has no owner window.
void ShowTextBox(UINT stringId, UINT style)
{
    std::wstring text = LoadText(stringId);
    if (!MessageBoxW(nullptr, text.c_str(), kCaption, style))
        TraceError(L"SENDTO: message box %u could not be shown: %u\n", stringId, GetLastError());
}

void ShowErrorBox()
{
    ShowTextBox(IDS_SEND_FAILED, MB_OK);
}

// Each start-up result is remembered, so the destructor undoes only what succeeded.
CMistrelApp::CMistrelApp()
{
    m_comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    WSADATA data;
    m_winsockReady = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

CMistrelApp::~CMistrelApp()
{
    if (m_winsockReady) WSACleanup();
    if (m_comReady) CoUninitialize();
}

// Returns FALSE on every path, since all work is finished by then. The order matters: the instance
// check and the sending policy come before the command line is parsed, so a refusal also stops
// install and uninstall.
BOOL CMistrelApp::InitInstance(int argc, wchar_t** argv)
{
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LINK_CLASS};
    InitCommonControlsEx(&controls);
    WizardDoneEvent = ManualResetEvent();
    SendFailedEvent = ManualResetEvent();

    // One Mistrel at a time: a second start ends at once and acts on nothing.
    m_mutex.Reset(CreateMutexW(nullptr, FALSE, L"MistrelMutex"));
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Closed at once so that this short-lived start does not keep the mutex name alive.
        m_mutex.Reset();
        return FALSE;
    }
    if (!FileSendingAllowed()) {
        ShowTextBox(IDS_SEND_DISABLED, MB_OK);
        return FALSE;
    }
    ReadProcessTraceFlag();
    ParseCommandLine(SendToCmdLine, argc, argv);
    RunAction();
    return FALSE;
}

// Install wins if both flags are set, and either one means that no files are sent.
void CMistrelApp::RunAction()
{
    if (SendToCmdLine.InstallFlag || SendToCmdLine.UninstallFlag) {
        CLinkUpdate update(LoadText(IDS_SENDTO_SHORTCUT_NAME) + L".lnk");
        if (SendToCmdLine.InstallFlag)
            update.CreateSendToShortcut();
        else
            update.RemoveSendToShortcuts();
        return;
    }
    if (SendToCmdLine.SendFiles.empty()) return;
    if (!StartSendWizard(*this)) return;
    // Once the wizard has started, only WizardDoneEvent lets the program go on to its end.
    WaitForSingleObject(WizardDoneEvent.Get(), INFINITE);
    // A zero timeout just reads the state; the manual-reset event stays set however early the
    // failure came.
    if (WaitForSingleObject(SendFailedEvent.Get(), 0) == WAIT_OBJECT_0) ShowErrorBox();
}
