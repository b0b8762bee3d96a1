// The receive server's data connection: stores what arrives, sends listings.
#include "FTPServerDataPort.h"

#include "CmnTCPSocket.h"
#include "FTPReceivedFiles.h"
#include "FTPStrUtils.h"
#include "Timing.h"
#include "Trace.h"

namespace {

// Free space is looked at once per this many bytes, not per block.
constexpr uint64_t kFreeSpaceCheckBytes = 1ull << 20;

// Percent of the announced size in 64 bits; it may go beyond 100.
DWORD PercentOf(uint64_t bytes, uint64_t size)
{
    // Whole multiples and the remainder are scaled apart, so that a large byte count is not
    // multiplied by 100 as it stands. 500 bytes of 200 give 2 * 100 + 100 * 100 / 200 = 250. The
    // size must not be 0; the caller checks that.
    uint64_t percent = bytes / size * 100 + bytes % size * 100 / size;
    return percent > MAXDWORD ? MAXDWORD : (DWORD)percent;
}

} // namespace

CFTPServerDataPort::CFTPServerDataPort(CFTPStrUtils* strUtils, CRecvProgressRelay* relay)
    : m_strUtils(strUtils), m_relay(relay)
{
}

CFTPServerDataPort::~CFTPServerDataPort()
{
    SetEvent(m_quitEvent.Get());
    if (HasLine()) SetEvent(m_line->m_stopEvent);
    // The thread works on m_line, so the line is freed only after the join; the two events above
    // are what bring the thread out of its waits.
    m_thread.Join();
    m_line.reset();
}

DWORD CFTPServerDataPort::Connected()
{
    CAutoLock lock(m_connectedLock);
    return m_connected;
}

bool CFTPServerDataPort::AttachDataSocket(SOCKET* socket)
{
    if (!m_line) m_line = std::make_unique<CPeerTxSrvr>(socket);
    if (!m_line->Setupsocks() || !StartDataThread()) return false;
    SetEvent(m_line->m_firstEvent);
    CAutoLock lock(m_connectedLock);
    // Set last, so that Connected() gives 1 only once the line is set up and the thread runs.
    m_connected = 1;
    return true;
}

bool CFTPServerDataPort::StartDataThread()
{
    // A thread that already runs counts as success, so a second call starts no other.
    if (m_thread || m_thread.Start(DataThread, this)) return true;
    TraceError(L"Failed to create Data port thread\n");
    return false;
}

void CFTPServerDataPort::RequestStore(bool unique, const std::wstring& fileName, uint64_t announcedSize)
{
    m_unique = unique;
    m_fileName = fileName;
    m_announcedSize = announcedSize;
    // The job's fields are written before the request is signalled, because the data thread reads
    // them as soon as it wakes. The done event is cleared first, or the signal of an earlier job
    // would end the caller's wait at once.
    ResetEvent(m_storeDoneEvent.Get());
    SetEvent(m_storeRequestEvent.Get());
}

void CFTPServerDataPort::RequestList()
{
    ResetEvent(m_listDoneEvent.Get());
    SetEvent(m_listRequestEvent.Get());
}

unsigned __stdcall CFTPServerDataPort::DataThread(void* port)
{
    // The highest normal priority while it serves this connection; the pool thread has its
    // own back afterwards.
    HANDLE self = GetCurrentThread();
    int before = GetThreadPriority(self);
    SetThreadPriority(self, THREAD_PRIORITY_HIGHEST);
    static_cast<CFTPServerDataPort*>(port)->HandleDataEvents();
    SetThreadPriority(self, before);
    TraceInfo(L"CFTPServerDataPort::DataThread - exiting\n");
    return 0;
}

// A job asked for after the peer closed still runs: the blocks that came before the close
// are in the line's queue.
void CFTPServerDataPort::HandleDataEvents()
{
    // With several events set the wait reports the lowest index, so a quit goes before a waiting
    // job. A wait that fails ends the loop as well.
    HANDLE waits[] = {m_quitEvent.Get(), m_listRequestEvent.Get(), m_storeRequestEvent.Get()};
    for (;;) {
        DWORD which = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
        if (which == WAIT_OBJECT_0 + 1) {
            m_status = SendListing();
            ResetEvent(m_listRequestEvent.Get());
            SetEvent(m_listDoneEvent.Get());
        } else if (which == WAIT_OBJECT_0 + 2) {
            m_status = OpenTargetFile() && ReceiveFile();
            // Cleared before the done event is set: in the other order a new request, made as soon
            // as the caller wakes, could be wiped out. m_status is written earlier still, since
            // the control connection reads it after that event.
            ResetEvent(m_storeRequestEvent.Get());
            SetEvent(m_storeDoneEvent.Get());
        } else {
            return;
        }
    }
}

bool CFTPServerDataPort::OpenTargetFile()
{
    m_bytesReceived = m_sampleBytes = m_checkedBytes = 0;
    m_percent = m_speed = 0;
    m_writeFailed = false;
    m_clock = {};
    // Checked before a path is built from the name; a refusal ends the job as failed without
    // reading any data.
    if (m_fileName.empty() || !CFTPStrUtils::IsSafeStoreName(m_fileName)) return false;
    // A local object builds the path, so the control connection's own FileName is neither used nor
    // changed.
    CFTPStrUtils names;
    names.Folder = m_strUtils->Folder;
    names.FileName = m_fileName;
    CFTPReceivedFiles* received = m_strUtils->Received;
    // Only a file that this sender stored is ever replaced; a unique name must be new.
    bool ours = !m_unique && received && received->IsStoredBy(m_fileName, m_strUtils->Sender);
    // CREATE_NEW fails when the file exists, in one step with making it, so a file that turns up
    // after the check above is not overwritten. Others may read the file while it is written, but
    // not write to it.
    m_targetFile.Reset(CreateFileW(names.TargetPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   ours ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_targetFile) {
        TraceError(L"Opening the file to store failed: %d\n", GetLastError());
        return false;
    }
    // Windows can open a device under a plain name, such as CON; only a disk file is accepted.
    if (GetFileType(m_targetFile.Get()) != FILE_TYPE_DISK) {
        m_targetFile.Reset();
        return false;
    }
    // Recorded only once the file is open. From here on the sender may replace it, even if this
    // store breaks off halfway.
    if (received) received->Add(m_fileName, m_strUtils->Sender);
    return true;
}

bool CFTPServerDataPort::ReceiveFile()
{
    m_sampleTime = GetTickCount64();
    End end = ReceiveBlocks();
    bool written = m_targetFile && !m_writeFailed;
    m_targetFile.Reset();
    // With an announced size the byte count must be that size: more is as wrong as less.
    bool complete = m_announcedSize == 0 || m_bytesReceived == m_announcedSize;
    if (end != End::Closed) TraceError(L"Store of %s ended early: %d\n", m_fileName.c_str(), (int)end);
    return written && end == End::Closed && complete;
}

// Every queued block is taken before the peer's close or a stop is honoured.
CFTPServerDataPort::End CFTPServerDataPort::ReceiveBlocks()
{
    CCmnSocket* line = m_line->Line();
    HANDLE waits[] = {m_line->m_receivedEvent, m_quitEvent.Get(), m_line->m_stopEvent};
    for (;;) {
        // The limit starts anew on each turn, so it bounds the silence between blocks and not the
        // length of the whole store.
        DWORD which = WaitForMultipleObjects(3, waits, FALSE, TimingMs(Timing::FtpDataIdleWait));
        if (which == WAIT_TIMEOUT) return End::Idle;
        if (which == WAIT_OBJECT_0 + 1) return End::Quit;
        MsgPtr block;
        bool more = true;
        while (more) {
            more = line->GetNextMsg(block);
            // Looked at apart from the returned flag, so a block handed out together with false is
            // still stored.
            if (block) ParseRecdMessage(*block);
        }
        if (which == WAIT_OBJECT_0) continue;
        // A block may have come in after the queue was emptied; another turn takes it before the
        // end is judged.
        if (WaitForSingleObject(m_line->m_receivedEvent, 0) == WAIT_OBJECT_0) continue;
        auto* tcp = dynamic_cast<CCmnTCPSocket*>(line);
        // Only a close by the peer without a line error counts as the end of the file. Without an
        // announced size this is the one sign that tells a whole file from a broken-off one.
        bool closed = WaitForSingleObject(m_line->m_peerClosedEvent, 0) == WAIT_OBJECT_0 &&
                      !(tcp && WaitForSingleObject(tcp->LineErrorEvent(), 0) == WAIT_OBJECT_0);
        return closed ? End::Closed : End::LineError;
    }
}

void CFTPServerDataPort::ParseRecdMessage(const CMsg& block)
{
    // After a failed write the rest of the data is taken and dropped.
    if (!m_targetFile) return;
    WriteBlock(block.data, block.length);
    // Without an announced size the value just counts blocks: 3 after the third, and beyond 100 in
    // a long store.
    m_percent = m_announcedSize ? PercentOf(m_bytesReceived, m_announcedSize) : m_percent + 1;
    Sample();
    m_relay->Block(m_clock, m_fileName, m_percent, m_bytesReceived, m_speed);
}

void CFTPServerDataPort::WriteBlock(const BYTE* bytes, DWORD count)
{
    DWORD written = 0;
    if (!WriteFile(m_targetFile.Get(), bytes, count, &written, nullptr) || written != count) {
        TraceError(L"CFTPServerDataPort::ParseRecdMessage - exception : %d\n", GetLastError());
        m_writeFailed = true;
        // With the file closed, ParseRecdMessage drops the blocks that follow, so the line is
        // still emptied while m_writeFailed makes the store fail at its end.
        m_targetFile.Reset();
        return;
    }
    m_bytesReceived += count;
    // The first look comes once 1048576 bytes are written, and the next after as many again; a
    // smaller store ends without one.
    if (m_bytesReceived - m_checkedBytes < kFreeSpaceCheckBytes) return;
    m_checkedBytes = m_bytesReceived;
    ULARGE_INTEGER freeToCaller = {};
    // When the free space cannot be read, the store goes on.
    if (GetDiskFreeSpaceExW(m_strUtils->Folder.c_str(), &freeToCaller, nullptr, nullptr) &&
        freeToCaller.QuadPart < FreeSpaceReserve) {
        TraceError(L"Store stopped: the volume is nearly full\n");
        m_writeFailed = true;
        m_targetFile.Reset();
    }
}

void CFTPServerDataPort::Sample()
{
    ULONGLONG now = GetTickCount64();
    DWORD interval = TimingMs(Timing::FtpSpeedInterval);
    if (now - m_sampleTime < interval) return;
    uint64_t difference = m_bytesReceived - m_sampleBytes;
    // Speed over the time that really passed, so that a scaled interval still gives KB/s.
    if (difference) {
        // Bytes per millisecond turned into KB/s: 1048576 bytes in 500 ms give 1048576 * 1000 /
        // 1024 / 500 = 2048. An interval without new bytes keeps the last speed.
        uint64_t speed = difference * 1000 / 1024 / (now - m_sampleTime);
        m_speed = speed > MAXDWORD ? MAXDWORD : (DWORD)speed;
    }
    m_sampleTime = now;
    m_sampleBytes = m_bytesReceived;
}

// The listing is sent here, on the data thread: only once the socket has taken all of it
// does the control thread hear that it is done and close the data line. Nothing else sends
// on a data line, so nothing is queued before it.
bool CFTPServerDataPort::SendListing()
{
    std::wstring text;
    std::string bytes;
    if (!m_strUtils->BuildListing(text) || !CFTPStrUtils::EncodeListing(text, bytes)) return false;
    DWORD count = (DWORD)bytes.size();
    TraceInfo(L"Multi-byte string length obtained: %d\n", count);
    return m_line->Line()->SendBytesNow(reinterpret_cast<const BYTE*>(bytes.data()), &count);
}
