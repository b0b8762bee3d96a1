// The UI or worker thread object.
#include "UiThread.h"

UiThread::UiThread() : m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

UiThread::~UiThread()
{
    // Subclasses stop their thread in their own destructor, while their members still exist;
    // this is the last guard: the object is never freed under a running thread.
    Stop(INFINITE);
}

bool UiThread::Create()
{
    if (m_thread || !m_stop) return false;
    ResetEvent(m_stop.Get());
    m_thread.Reset(CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &m_threadId));
    return static_cast<bool>(m_thread);
}

bool UiThread::Resume()
{
    return m_thread && ResumeThread(m_thread.Get()) != (DWORD)-1;
}

bool UiThread::Stop(DWORD timeoutMs)
{
    if (!m_thread) return true;
    SetEvent(m_stop.Get());
    PostThreadMessageW(m_threadId, WM_NULL, 0, 0); // wakes a pump waiting in GetMessage
    if (WaitForSingleObject(m_thread.Get(), timeoutMs) != WAIT_OBJECT_0) return false;
    m_thread.Reset();
    m_threadId = 0;
    return true;
}

bool UiThread::PostQuit()
{
    return m_threadId && PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
}

bool UiThread::IsRunning() const
{
    return m_thread && WaitForSingleObject(m_thread.Get(), 0) == WAIT_TIMEOUT;
}

DWORD UiThread::ExitCode() const
{
    DWORD code = 0;
    if (m_thread) GetExitCodeThread(m_thread.Get(), &code);
    return code;
}

DWORD UiThread::Run()
{
    HANDLE stop = m_stop.Get();
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1) return 0;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return (DWORD)msg.wParam;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

DWORD WINAPI UiThread::ThreadProc(void* self)
{
    auto* thread = static_cast<UiThread*>(self);
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // the queue exists from the start
    DWORD code = thread->InitInstance() ? thread->Run() : 0;
    return thread->ExitInstance(code);
}
