// Start-up, message loop and shutdown of a program.
#include "App.h"

#include "ResourceHandle.h"

// Runs a program from start-up to exit code: Run pumps messages only when InitInstance succeeds
// but calls ExitInstance either way. MessageLoop shares Pump without a filter, so
// PreTranslateMessage is not consulted there.
App::App(HINSTANCE instance)
{
    SetInstanceHandle(instance);
}

int App::Run()
{
    if (InitInstance()) m_exitCode = Pump(this);
    return ExitInstance();
}

int App::MessageLoop()
{
    return Pump(nullptr);
}

int App::Pump(App* filter)
{
    MSG msg;
    BOOL got;
    while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        // GetMessageW returns -1 on failure; a plain truth test would go on to dispatch a message
        // that was never filled in.
        if (got == -1) return -1;
        if (filter && filter->PreTranslateMessage(msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
