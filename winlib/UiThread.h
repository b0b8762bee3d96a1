#pragma once
// A UI or worker thread object: created suspended, resumed, stopped by its event and joined.
#include <windows.h>

#include "Handle.h"

// Subclasses override InitInstance, Run and ExitInstance. The default Run pumps messages
// until WM_QUIT or the stop event. The object outlives its thread: Stop joins it, and the
// destructor stops it too; nothing is ever terminated.
class UiThread {
public:
    UiThread();
    virtual ~UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    // Creates the thread suspended; false when it cannot be created or already was.
    bool Create();
    bool Resume();
    // Sets the stop event and waits up to timeoutMs for the thread; true when it has ended
    // (or never ran). A thread that does not end in time is left running, never terminated.
    bool Stop(DWORD timeoutMs);
    // Ends the thread's message pump from another thread.
    bool PostQuit();

    HANDLE StopEvent() const { return m_stop.Get(); }
    HANDLE ThreadHandle() const { return m_thread.Get(); }
    DWORD ThreadId() const { return m_threadId; }
    bool IsRunning() const;
    DWORD ExitCode() const;

protected:
    virtual bool InitInstance() { return true; }
    virtual DWORD Run();
    virtual DWORD ExitInstance(DWORD code) { return code; }
    bool StopRequested() const { return WaitForSingleObject(m_stop.Get(), 0) == WAIT_OBJECT_0; }

private:
    static DWORD WINAPI ThreadProc(void* self);

    UniqueHandle m_stop;
    UniqueHandle m_thread;
    DWORD m_threadId = 0;
};
