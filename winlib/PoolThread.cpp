// Pool-thread workers: the pool signals the return event once the procedure has returned.
#include "PoolThread.h"

bool CPoolThread::Start(Procedure procedure, void* argument)
{
    if (m_started || !procedure || !m_returned) return false;
    m_procedure = procedure;
    m_argument = argument;
    ResetEvent(m_returned.Get());
    m_started = TrySubmitThreadpoolCallback(Run, this, nullptr) != FALSE;
    return m_started;
}

bool CPoolThread::Join(DWORD timeoutMs)
{
    if (!m_started) return true;
    if (WaitForSingleObject(m_returned.Get(), timeoutMs) != WAIT_OBJECT_0) return false;
    m_started = false;
    return true;
}

VOID CALLBACK CPoolThread::Run(PTP_CALLBACK_INSTANCE instance, PVOID self)
{
    auto* me = static_cast<CPoolThread*>(self);
    // Set by the pool after the return, when nothing of this object is used any more.
    SetEventWhenCallbackReturns(instance, me->m_returned.Get());
    // A worker waits for its whole life: the pool is told not to hold other work for it.
    CallbackMayRunLong(instance);
    me->m_procedure(me->m_argument);
}
