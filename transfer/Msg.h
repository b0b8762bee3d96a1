#pragma once
// One queued message of a socket line, and the bounded first-in first-out list that holds them.
#include <winsock2.h>
#include <windows.h>

#include "CritSec.h"
#include "Handle.h"

#include <deque>
#include <memory>

struct CMsg {
    enum Kind : DWORD { Bytes = 0, Text = 1 };

    CMsg(DWORD kind, const void* bytes, DWORD length, bool terminate);
    ~CMsg() { delete[] data; }
    CMsg(const CMsg&) = delete;
    CMsg& operator=(const CMsg&) = delete;

    DWORD ByteCount() const { return kind == Text ? length * 2 : length; }
    const wchar_t* Chars() const { return reinterpret_cast<const wchar_t*>(data); }

    BYTE* data = nullptr; // owned; a queued send message has one zero unit beyond length
    DWORD kind = Bytes;
    DWORD length = 0;     // bytes, or UTF-16 characters for a text message
    // A received datagram's sender; for a message to send, where it goes (family 0: the
    // line's own peer address). A reply then goes where its request came from.
    sockaddr_in peer = {};
};

using MsgPtr = std::unique_ptr<CMsg>;

// A list with its own lock. Its manual-reset "waiting" event is set while a message waits
// and reset only under the lock when the list is found empty; its "room" event is set while
// fewer than the limit wait, so that a producer can stop until the consumer catches up.
class CMsgQueue {
public:
    explicit CMsgQueue(size_t limit);

    void Push(MsgPtr msg);
    // Back at the head: the unread rest of a message taken in part.
    void PushFront(MsgPtr msg);
    // The first message or null; true when more remain.
    bool Pop(MsgPtr& out);
    size_t Count();
    void Clear();
    HANDLE WaitingEvent() const { return m_waiting.Get(); }
    HANDLE RoomEvent() const { return m_room.Get(); }

private:
    void UpdateEvents(); // under the lock

    CCritSec m_lock;
    std::deque<MsgPtr> m_list;
    size_t m_limit;
    UniqueHandle m_waiting{CreateManualResetEvent()};
    UniqueHandle m_room{CreateManualResetEvent()};
    bool m_waitingSet = false; // the events' states, as last set under the lock
    bool m_roomSet = true;
};
