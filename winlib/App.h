#pragma once
// The application object: start-up and shutdown around the thread's message loop.
#include <windows.h>

class App {
public:
    explicit App(HINSTANCE instance);
    virtual ~App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // InitInstance, then the loop while it returned true, then ExitInstance's exit code.
    int Run();
    // Pumps messages until WM_QUIT; returns its exit code.
    static int MessageLoop();

protected:
    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return m_exitCode; }
    // Lets a modeless window take its dialog keys; true means the message was used.
    virtual bool PreTranslateMessage(MSG& msg) { return false; }

    int m_exitCode = 0;

private:
    static int Pump(App* filter);
};
