#pragma once
// A small blocking queue, and a thread that runs actions when they fall due.
#include <windows.h>
#include "SrwLock.h"
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace zrdsim {

// Runs action on a thread of its own that nobody joins. (std::thread::detach fails under
// mingw when the thread has already ended.)
inline bool StartThread(std::function<void()> action)
{
    auto* heap = new std::function<void()>(std::move(action));
    HANDLE h = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        auto* f = static_cast<std::function<void()>*>(p);
        (*f)();
        delete f;
        return 0;
    }, heap, 0, nullptr);
    if (!h) {
        delete heap;
        return false;
    }
    CloseHandle(h);
    return true;
}

template <class T>
class BlockingQueue {
public:
    void Push(T v)
    {
        {
            std::lock_guard<zrdsim::SrwMutex> g(m_lock);
            m_items.push_back(std::move(v));
        }
        m_ready.notify_one();
    }
    // False when nothing came within timeoutMs.
    bool Pop(T* out, DWORD timeoutMs)
    {
        std::unique_lock<zrdsim::SrwMutex> g(m_lock);
        if (!m_ready.wait_for(g, timeoutMs, [this] { return !m_items.empty(); }))
            return false;
        *out = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }

private:
    zrdsim::SrwMutex m_lock;
    zrdsim::SrwCondition m_ready;
    std::deque<T> m_items;
};

// Runs each action on its own thread at or after its due time, in due order. The thread is
// never joined: like the rest of the radio it lives until the process ends.
class Scheduler {
public:
    Scheduler()
    {
        StartThread([this] { Run(); });
    }
    void After(DWORD ms, std::function<void()> action)
    {
        {
            std::lock_guard<zrdsim::SrwMutex> g(m_lock);
            m_actions.emplace(std::make_pair(GetTickCount64() + ms, m_seq++), std::move(action));
        }
        m_changed.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock<zrdsim::SrwMutex> g(m_lock);
        for (;;) {
            if (m_actions.empty()) {
                m_changed.wait(g);
                continue;
            }
            auto first = m_actions.begin();
            ULONGLONG now = GetTickCount64();
            if (first->first.first > now) {
                m_changed.wait_for(g, (DWORD)(first->first.first - now));
                continue;
            }
            std::function<void()> action = std::move(first->second);
            m_actions.erase(first);
            g.unlock();
            action();
            g.lock();
        }
    }

    zrdsim::SrwMutex m_lock;
    zrdsim::SrwCondition m_changed;
    std::map<std::pair<ULONGLONG, unsigned long long>, std::function<void()>> m_actions;
    unsigned long long m_seq = 0;
};

} // namespace zrdsim
