/*
 * Turns the library's callbacks into an ordered log that a test reads at its own pace. Callback
 * copies each notification into a Seen and appends it under the lock, then wakes any waiter.
 * WaitFor searches forward from a read position shared by all callers, so an event that came
 * before the call is still found. Skip moves that position to the end, while All returns the whole
 * log regardless of it.
 */
#pragma once
// Collects the notifications of one client handle and waits for the ones a test expects.
#include "zrdpeerapi.h"
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

struct Seen {
    DWORD source = 0;
    DWORD code = 0;
    GUID guid = {};
    std::vector<BYTE> data;

    // The offset is in bytes. Data too short for four bytes there reads as 0, the same as a stored
    // zero.
    DWORD Word(size_t at) const
    {
        DWORD v = 0;
        if (data.size() >= at + 4)
            memcpy(&v, data.data() + at, 4);
        return v;
    }
    bool Is(DWORD s, DWORD c) const { return source == s && code == c; }
    bool IsState(DWORD state, DWORD reason) const
    {
        return Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE) && Word(0) == state && Word(4) == reason;
    }
    bool IsConnecting(DWORD reason) const
    {
        return Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_CONNECTING_INFO) && data.size() == 1072 && Word(0) == reason;
    }
    const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* Connecting() const
    {
        return data.size() == sizeof(LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE)
                   ? reinterpret_cast<const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE*>(data.data())
                   : nullptr;
    }
};

class Recorder {
public:
    static void WINAPI Callback(PLUMBRA_NOTIFICATION_DATA n, PVOID context)
    {
        auto* self = static_cast<Recorder*>(context);
        Seen s;
        s.source = n->NotificationSource;
        s.code = n->NotificationCode;
        s.guid = n->InterfaceGuid;
        // Without data the vector stays empty, which Word and Connecting tolerate.
        if (n->pData && n->dwDataSize)
            s.data.assign(static_cast<BYTE*>(n->pData), static_cast<BYTE*>(n->pData) + n->dwDataSize);
        {
            std::lock_guard<std::mutex> g(self->m_lock);
            self->m_seen.push_back(std::move(s));
        }
        self->m_changed.notify_all();
    }

    // The first notification from the read position on that matches; the position moves past
    // it. False when none came within timeoutMs.
    bool WaitFor(const std::function<bool(const Seen&)>& match, Seen* out = nullptr, DWORD timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> g(m_lock);
        // The predicate runs before the first sleep and with the lock held, so match must not call
        // back into the recorder. A match at index 3 from position 0 sets the position to 4 and
        // passes over 0 to 2 for good; a timeout leaves it unchanged.
        bool found = m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = m_read; i < m_seen.size(); ++i) {
                if (match(m_seen[i])) {
                    if (out)
                        *out = m_seen[i];
                    m_read = i + 1;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::vector<Seen> All()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_seen;
    }

    void Skip()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_read = m_seen.size();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
    // An index, not an iterator, because push_back may reallocate m_seen. Guarded by m_lock, like
    // m_seen.
    size_t m_read = 0;
};
