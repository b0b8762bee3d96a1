// Halcyx's start-up and stop, in the order the rest of the tray relies on.
#include "HalcyxApp.h"

#include "MainWindow.h"
#include "ResourceHandle.h"
#include "Trace.h"
#include "TrayPolicy.h"

CHalcyxApp::CHalcyxApp(HINSTANCE instance) : App(instance) {}
CHalcyxApp::~CHalcyxApp() = default;

bool CHalcyxApp::InitInstance()
{
    ReadProcessTraceFlag();
    m_mutex.Reset(CreateMutexW(nullptr, FALSE, L"HalcyxMutex"));
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        m_mutex.Reset();
        return false; // a second instance ends silently
    }
    if (FindWindowW(nullptr, WFDMainWindow::kTitle)) {
        TraceInfo(L"Found app with window SarvitMainWindow, EXIT\n");
        return false;
    }
    m_ownModule = GetInstanceHandle();
    SetResourceHandle(m_ownModule);
    if (TrayPolicyOff()) return false;
    m_mainWindow = std::make_unique<WFDMainWindow>(DefaultWorkerCommands(), DefaultPipeServers());
    if (!m_mainWindow->Create()) {
        TraceError(L"CSarvitApp::InitInstance() Unable to create the main window class.\n");
        return false;
    }
    m_mainWindow->InitMainWindow();
    m_mainWindow->SetApp(this);
    return true;
}

int CHalcyxApp::ExitInstance()
{
    // The window's clean-up stops everything it owns; the trace lock stays, since threads
    // that live to the end of the process may still trace.
    m_mainWindow.reset();
    return App::ExitInstance();
}
