#pragma once
// A worker procedure run on a thread of the process's pool, started and joined like a thread
// of its own.
#include <windows.h>

#include "Handle.h"

// A thread's start and end each cost a good part of a millisecond, under Wine more: a line
// made per file pays that several times a file. A pool thread is taken and given back
// instead. Join returns only once the procedure has returned, as a thread's join would.
class CPoolThread {
public:
    using Procedure = unsigned(__stdcall*)(void* argument);

    CPoolThread() = default;
    // Joins a procedure that still runs: nothing it uses may go before it ends.
    ~CPoolThread() { Join(); }
    CPoolThread(const CPoolThread&) = delete;
    CPoolThread& operator=(const CPoolThread&) = delete;

    // False when one runs already or the pool refused the work.
    bool Start(Procedure procedure, void* argument);
    // Waits for the procedure's return; true at once when none was started. Afterwards the
    // object may start again.
    bool Join(DWORD timeoutMs = INFINITE);
    explicit operator bool() const { return m_started; }

private:
    static VOID CALLBACK Run(PTP_CALLBACK_INSTANCE instance, PVOID self);

    Procedure m_procedure = nullptr;
    void* m_argument = nullptr;
    UniqueHandle m_returned{CreateManualResetEvent()};
    bool m_started = false;
};
