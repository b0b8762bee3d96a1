#pragma once
// Locks and conditions on the system's slim reader/writer lock. Unlike the C++ library's
// mutex on this toolchain, they never create a kernel object, not even on first contention,
// so the radio's handle count stays what its own work needs.
#include <windows.h>

#include <mutex>

namespace zrdsim {

class SrwMutex {
public:
    SrwMutex() = default;
    SrwMutex(const SrwMutex&) = delete;
    SrwMutex& operator=(const SrwMutex&) = delete;
    void lock() { AcquireSRWLockExclusive(&m_lock); }
    void unlock() { ReleaseSRWLockExclusive(&m_lock); }
    bool try_lock() { return TryAcquireSRWLockExclusive(&m_lock) != 0; }
    SRWLOCK* native() { return &m_lock; }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
};

class SrwCondition {
public:
    SrwCondition() = default;
    SrwCondition(const SrwCondition&) = delete;
    SrwCondition& operator=(const SrwCondition&) = delete;
    void notify_one() { WakeConditionVariable(&m_cond); }
    void notify_all() { WakeAllConditionVariable(&m_cond); }
    void wait(std::unique_lock<SrwMutex>& held) { wait_for(held, INFINITE); }
    // False on time-out.
    bool wait_for(std::unique_lock<SrwMutex>& held, DWORD ms)
    {
        return SleepConditionVariableSRW(&m_cond, held.mutex()->native(), ms, 0) != 0;
    }
    template <class Pred>
    bool wait_for(std::unique_lock<SrwMutex>& held, DWORD ms, Pred done)
    {
        ULONGLONG end = GetTickCount64() + ms;
        while (!done()) {
            ULONGLONG now = GetTickCount64();
            if (now >= end) return false;
            wait_for(held, (DWORD)(end - now));
        }
        return true;
    }

private:
    CONDITION_VARIABLE m_cond = CONDITION_VARIABLE_INIT;
};

} // namespace zrdsim
