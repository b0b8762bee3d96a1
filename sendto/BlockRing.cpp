// The read-ahead ring between the file's reader and the data line's sender.
#include "BlockRing.h"

// Passes file blocks from one filling thread to one sending thread through a fixed ring. From
// m_head on, m_count blocks are filled and the first m_taken of them are lent to the sender, so
// m_taken <= m_count <= Depth. The filler repeats FreeBlock and Fill, the sender TakeFilled and
// Release. Waits happen outside the lock, and both loops test their condition again afterwards.
CBlockRing::CBlockRing(DWORD blockBytes, HANDLE stopEvent)
    : m_blockBytes(blockBytes), m_stopEvent(stopEvent), m_blocks(std::make_unique<BYTE[]>((size_t)blockBytes * Depth))
{
}

bool CBlockRing::WaitFor(HANDLE event)
{
    // The stop event comes first because the lowest signalled index is reported when both are set.
    HANDLE waits[] = {m_stopEvent, event};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) return true;
    Close();
    return false;
}

BYTE* CBlockRing::FreeBlock()
{
    m_lock.Lock();
    while (!m_closed && m_count == Depth) {
        m_fillerWaits = true;
        m_lock.Unlock();
        if (!WaitFor(m_freed.Get())) return nullptr;
        m_lock.Lock();
    }
    // With m_head 6 and m_count 3, the next free block is (6 + 3) % 8 = 1.
    BYTE* block = m_closed ? nullptr : m_blocks.get() + (size_t)((m_head + m_count) % Depth) * m_blockBytes;
    m_lock.Unlock();
    return block;
}

// A waiting sender is woken for a batch: half the ring, a full ring, or the file's end.
bool CBlockRing::SenderHasEnough(DWORD filledCount) const
{
    return filledCount == 0 || m_count == Depth || m_count - m_taken >= Depth / 2;
}

void CBlockRing::Fill(DWORD count)
{
    CAutoLock lock(m_lock);
    if (m_closed || m_count == Depth) return;
    m_counts[(m_head + m_count) % Depth] = count;
    ++m_count;
    if (m_senderWaits && SenderHasEnough(count)) {
        m_senderWaits = false;
        SetEvent(m_filled.Get());
    }
}

DWORD CBlockRing::TakeFilled(Block (&run)[Depth])
{
    m_lock.Lock();
    while (!m_closed && m_count == m_taken) {
        m_senderWaits = true;
        m_lock.Unlock();
        if (!WaitFor(m_filled.Get())) return 0;
        m_lock.Lock();
    }
    DWORD taken = 0;
    for (; !m_closed && m_taken < m_count; ++m_taken) {
        DWORD index = (m_head + m_taken) % Depth;
        run[taken++] = {m_blocks.get() + (size_t)index * m_blockBytes, m_counts[index]};
    }
    m_senderWaits = false; // a wake-up for blocks taken here already would only cost a wait
    m_lock.Unlock();
    return taken;
}

void CBlockRing::Release(DWORD blocks)
{
    CAutoLock lock(m_lock);
    // Keeps the unsigned counters from wrapping below zero.
    if (blocks > m_taken) blocks = m_taken;
    m_head = (m_head + blocks) % Depth;
    m_count -= blocks;
    m_taken -= blocks;
    if (m_fillerWaits && m_count <= Depth / 2) {
        m_fillerWaits = false;
        SetEvent(m_freed.Get());
    }
}

void CBlockRing::Close()
{
    CAutoLock lock(m_lock);
    m_closed = true;
    SetEvent(m_filled.Get());
    SetEvent(m_freed.Get());
}
