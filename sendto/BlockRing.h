// File blocks read ahead of the socket: one thread fills, another sends, a few blocks at most.
#pragma once
#include <windows.h>

#include "CritSec.h"
#include "Handle.h"

#include <memory>

// Reading a file costs the kernel about as much as sending it: on two threads the two overlap.
// Each side waits only when the ring is full or empty, and is woken only once the other side
// has made room for several blocks or queued several (or the end), so most blocks pass
// without a kernel wait. The sender takes every filled block at once and hands them to one
// send: a send costs about the same for one block as for eight.
class CBlockRing {
public:
    enum : DWORD { Depth = 8 };

    struct Block {
        const BYTE* bytes;
        DWORD count;
    };

    CBlockRing(DWORD blockBytes, HANDLE stopEvent);
    CBlockRing(const CBlockRing&) = delete;
    CBlockRing& operator=(const CBlockRing&) = delete;

    // Filling side: a free block, or null once the ring was closed or the stop came.
    BYTE* FreeBlock();
    // The block taken by FreeBlock holds count bytes; 0 marks the file's end.
    void Fill(DWORD count);
    // Sending side: every filled block not taken yet, oldest first, waiting while there is
    // none; how many, or 0 once closed or stopped. A block of 0 bytes (the end) comes last.
    // Taken blocks stay the sender's, untouched by the filler, until released.
    DWORD TakeFilled(Block (&run)[Depth]);
    // The oldest blocks taken are done with.
    void Release(DWORD blocks);
    // Either side: nothing more passes; the other side is woken.
    void Close();

private:
    bool WaitFor(HANDLE event);
    bool SenderHasEnough(DWORD filledCount) const;

    const DWORD m_blockBytes;
    const HANDLE m_stopEvent;
    std::unique_ptr<BYTE[]> m_blocks;
    DWORD m_counts[Depth] = {};
    UniqueHandle m_filled{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    UniqueHandle m_freed{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    CCritSec m_lock; // everything below
    DWORD m_head = 0, m_count = 0, m_taken = 0; // the oldest filled block; filled ones; of them taken
    bool m_closed = false, m_fillerWaits = false, m_senderWaits = false;
};
