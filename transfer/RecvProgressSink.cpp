// The receive page's guarded, coalesced progress path.
#include "RecvProgressSink.h"

#include "Timing.h"

void CRecvProgressRelay::SetSink(IRecvProgressSink* sink)
{
    CAutoLock lock(m_lock);
    m_sink = sink;
    if (!sink || m_hadSink) return;
    m_hadSink = true;
    for (const Outcome& outcome : m_early) Tell(*sink, outcome);
    m_early.clear();
}

void CRecvProgressRelay::Tell(IRecvProgressSink& sink, const Outcome& outcome)
{
    if (outcome.complete)
        sink.UpdateProgress(outcome.fileName, 100, 0, 0);
    else
        sink.MarkFileFailed(outcome.fileName);
}

bool CRecvProgressRelay::Report(const std::wstring& fileName, bool complete)
{
    CAutoLock lock(m_lock);
    if (m_sink) {
        Tell(*m_sink, {fileName, complete});
        return true;
    }
    if (!m_hadSink) m_early.push_back({fileName, complete});
    return false;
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
    return Report(fileName, true);
}

bool CRecvProgressRelay::Failed(const std::wstring& fileName)
{
    return Report(fileName, false);
}
