// File blocks read ahead of the socket: one thread fills, another sends, a few blocks at most.
#pragma once
#include <windows.h>

#include "CritSec.h"
#include "Handle.h"

#include <memory>

// Reading a file costs the kernel about as much as sending it: on two threads the two overlap.
// Each side waits only when the ring is full or empty, and is woken only once the other side
// has made room for several blocks or queued one, so most blocks pass without a kernel wait.
class CBlockRing {
public:
    enum : DWORD { Depth = 8 };

    CBlockRing(DWORD blockBytes, HANDLE stopEvent);
    CBlockRing(const CBlockRing&) = delete;
    CBlockRing& operator=(const CBlockRing&) = delete;

    // Filling side: a free block, or null once the ring was closed or the stop came.
    BYTE* FreeBlock();
    // The block taken by FreeBlock holds count bytes; 0 marks the file's end.
    void Fill(DWORD count);
    // Sending side: the oldest filled block and its size, or null once closed or stopped.
    const BYTE* FilledBlock(DWORD& count);
    // The block taken by FilledBlock is done with.
    void Release();
    // Either side: nothing more passes; the other side is woken.
    void Close();

private:
    bool WaitFor(HANDLE event);

    const DWORD m_blockBytes;
    const HANDLE m_stopEvent;
    std::unique_ptr<BYTE[]> m_blocks;
    DWORD m_counts[Depth] = {};
    UniqueHandle m_filled{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    UniqueHandle m_freed{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    CCritSec m_lock; // everything below
    DWORD m_head = 0, m_count = 0;
    bool m_closed = false, m_fillerWaits = false, m_senderWaits = false;
};
