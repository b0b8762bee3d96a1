#pragma once
// Halcyx's application object: single instance, policy, the main window and the stop.
#include <windows.h>

#include <memory>

#include "App.h"
#include "Handle.h"

class WFDMainWindow;

class CHalcyxApp : public App {
public:
    explicit CHalcyxApp(HINSTANCE instance);
    ~CHalcyxApp() override;

protected:
    bool InitInstance() override;
    int ExitInstance() override;

private:
    HINSTANCE m_ownModule = nullptr;
    std::unique_ptr<WFDMainWindow> m_mainWindow;
    UniqueHandle m_mutex;
};
