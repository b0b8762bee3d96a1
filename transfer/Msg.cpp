// Queued messages of the socket lines.
#include "Msg.h"

#include <cstring>

CMsg::CMsg(DWORD kindIn, const void* bytes, DWORD lengthIn, bool terminate) : kind(kindIn), length(lengthIn)
{
    // Length counts characters for Text and bytes for other kinds. Five terminated characters take
    // 5 * 2 + 2 = 12 bytes.
    DWORD unit = kind == Text ? 2 : 1;
    size_t size = (size_t)length * unit + (terminate ? unit : 0);
    // The buffer starts zeroed, which supplies the terminator, and has at least one byte even for
    // an empty message.
    data = new BYTE[size ? size : 1]();
    if (bytes && length) memcpy(data, bytes, (size_t)length * unit);
}

CMsgQueue::CMsgQueue(size_t limit) : m_limit(limit)
{
    SetEvent(m_room.Get());
}

// Only changes reach the events: each call is a round trip to the system, per block.
void CMsgQueue::UpdateEvents()
{
    bool waiting = !m_list.empty(), room = m_list.size() < m_limit;
    if (waiting != m_waitingSet) (waiting ? SetEvent : ResetEvent)(m_waiting.Get());
    if (room != m_roomSet) (room ? SetEvent : ResetEvent)(m_room.Get());
    m_waitingSet = waiting;
    m_roomSet = room;
}

void CMsgQueue::Push(MsgPtr msg)
{
    // The limit is not enforced here: a full queue still accepts the message, and the room event
    // just tells senders to wait.
    CAutoLock lock(m_lock);
    if (msg) m_list.push_back(std::move(msg));
    UpdateEvents();
}

void CMsgQueue::PushFront(MsgPtr msg)
{
    CAutoLock lock(m_lock);
    if (msg) m_list.push_front(std::move(msg));
    UpdateEvents();
}

bool CMsgQueue::Pop(MsgPtr& out)
{
    CAutoLock lock(m_lock);
    out.reset();
    if (!m_list.empty()) {
        out = std::move(m_list.front());
        m_list.pop_front();
    }
    UpdateEvents();
    // Tells whether more messages remain, not whether one was taken; check out for that.
    return !m_list.empty();
}

size_t CMsgQueue::Count()
{
    CAutoLock lock(m_lock);
    return m_list.size();
}

void CMsgQueue::Clear()
{
    // Declared before the lock, so the messages are destroyed after it is released.
    std::deque<MsgPtr> gone;
    CAutoLock lock(m_lock);
    gone.swap(m_list);
    UpdateEvents();
}
