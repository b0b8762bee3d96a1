// Start-up, message loop and shutdown of a program.
#include "App.h"

#include "ResourceHandle.h"

App::App(HINSTANCE instance)
{
    SetInstanceHandle(instance);
}

int App::Run()
{
    if (InitInstance()) m_exitCode = Loop();
    return ExitInstance();
}

int App::Loop()
{
    MSG msg;
    BOOL got;
    while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        if (got == -1) return -1;
        if (PreTranslateMessage(msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

int App::MessageLoop()
{
    MSG msg;
    BOOL got;
    while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        if (got == -1) return -1;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
