// The receive page's guarded, coalesced progress path.
#include "RecvProgressSink.h"

#include "Timing.h"

// Forwards per-file reports to the sink set at that moment and calls it while holding m_lock. A
// sink must therefore not wait for a thread that is inside SetSink, or both would stand still.
void CRecvProgressRelay::SetSink(IRecvProgressSink* sink)
{
    CAutoLock lock(m_lock);
    m_sink = sink;
}

bool CRecvProgressRelay::HasSink()
{
    CAutoLock lock(m_lock);
    return m_sink != nullptr;
}

void CRecvProgressRelay::Block(Clock& clock, const std::wstring& fileName, DWORD percent, uint64_t bytes,
                               DWORD speedKBs)
{
    ULONGLONG now = GetTickCount64();
    if (clock.any && now - clock.last < TimingMs(Timing::FtpProgressInterval)) return;
    CAutoLock lock(m_lock);
    // Without a sink the clock stays as it was, so an undelivered report does not hold back the
    // next one.
    if (!m_sink) return;
    clock.any = true;
    clock.last = now;
    m_sink->UpdateProgress(fileName, percent, bytes, speedKBs);
}

bool CRecvProgressRelay::Complete(const std::wstring& fileName)
{
    CAutoLock lock(m_lock);
    if (!m_sink) return false;
    m_sink->UpdateProgress(fileName, 100, 0, 0);
    return true;
}

bool CRecvProgressRelay::Failed(const std::wstring& fileName)
{
    CAutoLock lock(m_lock);
    if (!m_sink) return false;
    m_sink->MarkFileFailed(fileName);
    return true;
}
