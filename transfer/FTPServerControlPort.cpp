// The receive server's control connection: greeting, commands, replies, and the store and
// listing procedures that use the data connection.
#include "FTPServerControlPort.h"

#include "FTPReplies.h"
#include "FTPSrvrConnMgr.h"
#include "Timing.h"
#include "Trace.h"

#include <process.h>

namespace {

constexpr size_t kMaxCommandBytes = CFTPStrUtils::MaxReplyBytes; // a command fits 512 with its NUL
constexpr DWORD kDataTurnPollMs = 20;

bool IsSet(HANDLE event)
{
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

} // namespace

CFTPServerControlPort::CFTPServerControlPort(CFTPSrvrConnMgr* manager) : m_manager(manager) {}

CFTPServerControlPort::~CFTPServerControlPort()
{
    m_alive = 0;
    TraceInfo(L"CFTPServerControlPort::~CFTPServerControlPort called\n");
    StopCtrlPort();
}

bool CFTPServerControlPort::AttachCtrlSocket(int index, SOCKET* socket)
{
    m_index = index;
    int size = sizeof m_peerAddress;
    getpeername(*socket, reinterpret_cast<sockaddr*>(&m_peerAddress), &size);
    m_manager->GetPeerMCName(socket, m_peerName);
    m_line = std::make_unique<CPeerTxSrvr>(socket);
    if (!m_line->Setupsocks()) return false;
    SetEvent(m_line->m_firstEvent);
    return true;
}

bool CFTPServerControlPort::StartThread()
{
    if (m_thread) return true;
    m_thread.Reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CtrlPortThread, this, 0, nullptr)));
    return (bool)m_thread;
}

void CFTPServerControlPort::StopCtrlPort()
{
    SetEvent(m_quitEvent.Get());
    {
        CAutoLock lock(m_dataLock);
        if (m_dataPort && m_dataPort->HasLine()) SetEvent(m_dataPort->LineStopEvent());
    }
    if (m_line && m_line->m_stopEvent) SetEvent(m_line->m_stopEvent);
    if (m_thread) WaitForSingleObject(m_thread.Get(), INFINITE);
    m_thread.Reset();
    std::unique_ptr<CFTPServerDataPort> data;
    {
        CAutoLock lock(m_dataLock);
        data = std::move(m_dataPort);
    }
    data.reset();
    m_line.reset();
}

bool CFTPServerControlPort::HasDataPort()
{
    CAutoLock lock(m_dataLock);
    return m_dataPort != nullptr;
}

bool CFTPServerControlPort::SetDataLine(SOCKET* socket)
{
    TraceInfo(L"Inside CFTPServerControlPort::SetDataLine:%d\n", m_index);
    auto port = std::make_unique<CFTPServerDataPort>(&StrUtils, &m_manager->Relay());
    CAutoLock lock(m_dataLock);
    // One data connection at a time; a further one is not taken.
    if (m_dataPort || IsSet(m_quitEvent.Get())) return false;
    if (!port->AttachDataSocket(socket)) return false;
    m_dataPort = std::move(port);
    SetEvent(m_dataArrivedEvent.Get());
    return true;
}

unsigned __stdcall CFTPServerControlPort::CtrlPortThread(void* port)
{
    auto* self = static_cast<CFTPServerControlPort*>(port);
    if (self->SendGreeting())
        while (self->HandleIncomingMessages()) {
        }
    if (self->m_alive) self->m_manager->QueueCtrlDisconnect(self->m_index);
    return 0;
}

bool CFTPServerControlPort::SendGreeting()
{
    HANDLE waits[] = {m_line->m_firstEvent, m_line->m_stopEvent, m_quitEvent.Get()};
    if (WaitForMultipleObjects(3, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return false;
    return SendReply(FTPReply::Greeting);
}

bool CFTPServerControlPort::HandleIncomingMessages()
{
    HANDLE dataClosed = nullptr, dataStop = nullptr;
    {
        CAutoLock lock(m_dataLock);
        if (m_dataPort && m_dataPort->HasLine() && !m_dataEndSeen) {
            dataClosed = m_dataPort->PeerClosedEvent();
            dataStop = m_dataPort->LineStopEvent();
        }
    }
    // The received event first: what arrived before a close is still answered.
    HANDLE waits[] = {m_line->m_receivedEvent, m_line->m_stopEvent, m_quitEvent.Get(), dataClosed, dataStop};
    DWORD count = dataClosed ? 5 : 3;
    DWORD which = WaitForMultipleObjects(count, waits, FALSE, IdleWaitMs());
    if (which == WAIT_TIMEOUT) return OnIdle();
    if (which == WAIT_OBJECT_0) {
        m_yielded = false;
        m_idle = false;
        bool goOn = ReadCommands();
        // Idle from the end of the last command on: a long store is no idle time.
        m_lastCommand = GetTickCount64();
        if (!goOn) return false;
        if (!IsSet(m_line->m_stopEvent) || IsSet(m_line->m_receivedEvent)) return true;
        CleanupDataLine();
        return false;
    }
    if (which == WAIT_OBJECT_0 + 3 || which == WAIT_OBJECT_0 + 4) {
        // A data connection that ended before its command came; its blocks are kept.
        bool keep;
        {
            CAutoLock lock(m_dataLock);
            keep = m_dataPort && m_dataPort->HasQueuedData();
        }
        // Kept, the data waits for the command that uses it, which is on its way.
        if (keep) m_dataEndSeen = true;
        else CleanupDataLine();
        return true;
    }
    CleanupDataLine();
    return false;
}

DWORD CFTPServerControlPort::IdleWaitMs() const
{
    ULONGLONG idle = GetTickCount64() - m_lastCommand;
    DWORD limit = TimingMs(m_yielded ? Timing::FtpSessionIdleLimit : Timing::FtpIdleYieldWait);
    return idle >= limit ? 0 : (DWORD)(limit - idle);
}

// A session that says nothing keeps no sender out: after a while it lets the next one in,
// and its data accept no longer holds up a sender of its address; after the idle limit it ends.
bool CFTPServerControlPort::OnIdle()
{
    if (m_yielded) {
        TraceInfo(L"Control connection %d idle too long: closing\n", m_index);
        SendReply(FTPReply::IdleTimeout);
        CleanupDataLine();
        return false;
    }
    m_yielded = true;
    m_idle = true;
    m_manager->EnableControlAccept();
    return true;
}

// Takes one received block. Each line in it is a command; a rest without a line end is one
// when nothing more waits (a peer that sends commands without CR LF). An over-long line is
// answered once and dropped up to its end.
bool CFTPServerControlPort::ReadCommands()
{
    char block[CCmnSocket::BufferUnits];
    DWORD length = 0, limit = TimingMs(Timing::FtpCommandWait);
    if (!m_line->Line()->ReadMsg(block, sizeof block, &length, &limit)) return true;
    m_pending.append(block, length);
    for (;;) {
        if (IsSet(m_quitEvent.Get())) return false;
        size_t end = m_pending.find('\n');
        if (m_discarding) {
            m_pending.erase(0, end == std::string::npos ? m_pending.size() : end + 1);
            if (end == std::string::npos) return true;
            m_discarding = false;
            continue;
        }
        if (end == std::string::npos && m_pending.size() > kMaxCommandBytes) {
            SendReply(FTPReply::Invalid);
            m_discarding = true;
            continue;
        }
        if (end == std::string::npos && (m_pending.empty() || IsSet(m_line->m_receivedEvent))) return true;
        size_t take = end == std::string::npos ? m_pending.size() : end + 1;
        std::string line = m_pending.substr(0, take);
        m_pending.erase(0, take);
        HandleLine(line);
    }
}

void CFTPServerControlPort::HandleLine(std::string_view raw)
{
    if (raw.size() > kMaxCommandBytes) {
        SendReply(FTPReply::Invalid);
        return;
    }
    std::string line(raw);
    bool lineEnd = false;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
        lineEnd = true;
    }
    // Blanks before a line end stay: they may belong to a name.
    if (!lineEnd) CFTPStrUtils::TrimBlanks(line);
    else line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
    int code = StrUtils.ParseCommand(line);
    SendResponse(code, line);
}

bool CFTPServerControlPort::IsLoggedIn()
{
    CAutoLock lock(m_loginLock);
    return m_loggedIn != 0;
}

bool CFTPServerControlPort::SendResponse(int code, std::string_view line)
{
    if (!CFTPStrUtils::PassesLoginGate(code, IsLoggedIn())) return SendReply(FTPReply::NotLoggedIn);
    BYTE address[4];
    WORD port = 0;
    switch (code) {
    case CFTPStrUtils::Pasv:
        if (!m_manager->PassiveAddress(address, &port)) break;
        if (!WaitDataAcceptTurn()) return SendReply(FTPReply::DataBusy);
        m_pasvAnswered = true;
        return SendReply(CFTPStrUtils::PassiveReply(address, port));
    case CFTPStrUtils::Abor:
        if (!HasDataPort()) break;
        SendReply(FTPReply::AborClosing);
        CleanupDataLine();
        return true;
    case CFTPStrUtils::List:
        return HandleListMessage();
    }
    std::wstring reply;
    bool built = StrUtils.BuildResponse(code, line, reply);
    if (code == CFTPStrUtils::Pass && built) {
        CAutoLock lock(m_loginLock);
        m_loggedIn = 1;
    }
    if ((code == CFTPStrUtils::Stor || code == CFTPStrUtils::Stou) && built) return HandleStoreMessage(code);
    return reply.empty() || SendReply(reply);
}

bool CFTPServerControlPort::SendReply(const std::wstring& text)
{
    std::string bytes;
    if (!m_line || !CFTPStrUtils::EncodeReply(text, bytes)) return false;
    TraceInfo(L"Sending response %ls with length %d for Index:%d\n", text.c_str(), (int)bytes.size(), m_index);
    DWORD count = (DWORD)bytes.size();
    return m_line->Line()->SendBytesNow(reinterpret_cast<const BYTE*>(bytes.data()), &count);
}

void CFTPServerControlPort::PrepareDataAccept()
{
    if (!HasDataPort()) m_manager->QueueDataAccept(m_index, m_peerAddress.sin_addr.s_addr);
}

// Two senders on one machine: the one whose data connection is on its way goes first, so that
// each data connection reaches the sender that opened it. The other waits a moment for its
// turn, and is told to try again when it does not come.
bool CFTPServerControlPort::WaitDataAcceptTurn()
{
    ULONGLONG deadline = GetTickCount64() + TimingMs(Timing::FtpDataTurnWait);
    while (!HasDataPort() && !m_manager->QueueDataAccept(m_index, m_peerAddress.sin_addr.s_addr)) {
        if (GetTickCount64() >= deadline) return false;
        if (WaitForSingleObject(m_quitEvent.Get(), kDataTurnPollMs) == WAIT_OBJECT_0) return false;
    }
    return true;
}

// The first store of a receive process asks for the progress page and gives it a moment;
// the store goes on as soon as the request was taken.
void CFTPServerControlPort::WaitForReceivePage()
{
    if (m_manager->Relay().HasSink()) return;
    {
        CAutoLock lock(m_requestLock);
        m_requestedFile = StrUtils.FileName;
    }
    m_manager->PostRecvRequest(m_index);
    HANDLE waits[] = {m_manager->RecvTakenEvent(), m_quitEvent.Get()};
    WaitForMultipleObjects(2, waits, FALSE, TimingMs(Timing::FtpRecvRequestWait));
}

std::wstring CFTPServerControlPort::RequestedFile() const
{
    CAutoLock lock(m_requestLock);
    return m_requestedFile;
}

bool CFTPServerControlPort::WaitDataArrived()
{
    PrepareDataAccept();
    HANDLE waits[] = {m_dataArrivedEvent.Get(), m_line->m_stopEvent, m_quitEvent.Get()};
    bool arrived =
        WaitForMultipleObjects(3, waits, FALSE, TimingMs(Timing::FtpDataArriveWait)) == WAIT_OBJECT_0 && HasDataPort();
    // No accept is left queued: a data connection that never came is waited for no more, and
    // one queued again while the data connection was being attached would hold up another
    // sender of this address and could take its data connection.
    m_manager->CancelDataAccept(m_index);
    m_pasvAnswered = false;
    return arrived;
}

bool CFTPServerControlPort::WaitDone(HANDLE done, DWORD limitMs)
{
    HANDLE waits[] = {done, m_line->m_stopEvent, m_quitEvent.Get()};
    return WaitForMultipleObjects(3, waits, FALSE, limitMs) == WAIT_OBJECT_0;
}

// Only a PASV names the data port: without one, or once its data connection came and went,
// none is coming.
bool CFTPServerControlPort::DataConnectionExpected()
{
    return m_pasvAnswered || HasDataPort();
}

bool CFTPServerControlPort::HandleStoreMessage(int code)
{
    if (!DataConnectionExpected()) return SendReply(FTPReply::PasvFirst);
    WaitForReceivePage();
    uint64_t size = StrUtils.TakeStoreSize();
    if (!WaitDataArrived()) return SendReply(FTPReply::StoreTimedOut);
    m_currentFile = StrUtils.FileName;
    TraceInfo(L"File to be stored: %ls\n", m_currentFile.c_str());
    HANDLE done;
    {
        CAutoLock lock(m_dataLock);
        m_dataPort->RequestStore(code == CFTPStrUtils::Stou, m_currentFile, size);
        done = m_dataPort->StoreDoneEvent();
    }
    SendReply(code == CFTPStrUtils::Stou ? FTPReply::StouAccepted : FTPReply::StorAccepted);
    bool stored = WaitDone(done, INFINITE);
    {
        CAutoLock lock(m_dataLock);
        stored = stored && m_dataPort && m_dataPort->Status();
    }
    // The data decides, not whether a page is there to hear of it.
    if (stored)
        m_manager->Relay().Complete(m_currentFile);
    else
        m_manager->Relay().Failed(m_currentFile);
    // The stored file is closed already: the reply need not wait for the data line's
    // threads, whose join then overlaps with the sender's next command.
    bool replied = SendReply(stored ? FTPReply::StoreDone : FTPReply::Aborted);
    CleanupDataLine();
    return replied;
}

bool CFTPServerControlPort::HandleListMessage()
{
    if (!DataConnectionExpected()) return SendReply(FTPReply::PasvFirst);
    if (!WaitDataArrived()) return SendReply(FTPReply::ListTimedOut);
    HANDLE done;
    {
        CAutoLock lock(m_dataLock);
        m_dataPort->RequestList();
        done = m_dataPort->ListDoneEvent();
    }
    SendReply(FTPReply::ListAccepted);
    bool listed = WaitDone(done, TimingMs(Timing::FtpListDoneWait));
    {
        CAutoLock lock(m_dataLock);
        listed = listed && m_dataPort && m_dataPort->Status();
    }
    CleanupDataLine();
    if (IsSet(m_line->m_stopEvent)) return false;
    return SendReply(listed ? FTPReply::ListDone : FTPReply::Aborted);
}

void CFTPServerControlPort::CleanupDataLine()
{
    std::unique_ptr<CFTPServerDataPort> data;
    {
        CAutoLock lock(m_dataLock);
        if (!m_dataPort) return;
        TraceInfo(L"Inside CFTPServerControlPort::CleanupDataLine:%d\n", m_index);
        data = std::move(m_dataPort);
        m_dataEndSeen = false;
        m_pasvAnswered = false;
        ResetEvent(m_dataArrivedEvent.Get());
    }
    // Joined outside the lock, so that an arriving data connection is not held up.
    data.reset();
}
