// The read-ahead ring between the file's reader and the data line's sender.
#include "BlockRing.h"

CBlockRing::CBlockRing(DWORD blockBytes, HANDLE stopEvent)
    : m_blockBytes(blockBytes), m_stopEvent(stopEvent), m_blocks(std::make_unique<BYTE[]>((size_t)blockBytes * Depth))
{
}

bool CBlockRing::WaitFor(HANDLE event)
{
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
    BYTE* block = m_closed ? nullptr : m_blocks.get() + (size_t)((m_head + m_count) % Depth) * m_blockBytes;
    m_lock.Unlock();
    return block;
}

void CBlockRing::Fill(DWORD count)
{
    CAutoLock lock(m_lock);
    if (m_closed || m_count == Depth) return;
    m_counts[(m_head + m_count) % Depth] = count;
    ++m_count;
    if (m_senderWaits) {
        m_senderWaits = false;
        SetEvent(m_filled.Get());
    }
}

const BYTE* CBlockRing::FilledBlock(DWORD& count)
{
    count = 0;
    m_lock.Lock();
    while (!m_closed && m_count == 0) {
        m_senderWaits = true;
        m_lock.Unlock();
        if (!WaitFor(m_filled.Get())) return nullptr;
        m_lock.Lock();
    }
    const BYTE* block = nullptr;
    if (!m_closed) {
        block = m_blocks.get() + (size_t)m_head * m_blockBytes;
        count = m_counts[m_head];
    }
    m_lock.Unlock();
    return block;
}

void CBlockRing::Release()
{
    CAutoLock lock(m_lock);
    if (m_count == 0) return;
    m_head = (m_head + 1) % Depth;
    --m_count;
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
