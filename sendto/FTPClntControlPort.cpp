// The sender's control connection: replies read whole, one deterministic sequence per file.
#include "FTPClntControlPort.h"

#include "FTPClntDataPort.h"
#include "FTPStrUtils.h"
#include "SockAddr.h"
#include "TextUtil.h"
#include "Timing.h"
#include "Trace.h"

#include <algorithm>
#include <utility>

namespace {

int Class(const FTPReplyText& reply)
{
    return reply.code / 100;
}

} // namespace

std::wstring SentFileName(const std::wstring& path)
{
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

CFTPClntControlPort::CFTPClntControlPort(SOCKET* connected, const std::wstring& peerAddress)
    : m_peerAddress(peerAddress)
{
    int length = sizeof m_localAddress;
    if (!connected || getsockname(*connected, reinterpret_cast<sockaddr*>(&m_localAddress), &length) != 0)
        m_localAddress.sin_family = AF_INET; // any local address
    m_localAddress.sin_port = 0;
    // Replies are read on the thread that sent the command: no hand-over per reply.
    m_line = std::make_unique<CPeerTxClient>(connected, true);
}

CFTPClntControlPort::~CFTPClntControlPort()
{
    StopCtrlLine();
}

bool CFTPClntControlPort::SetPeerMCName(int index, const std::wstring& name)
{
    m_index = index;
    m_peerName = TrimText(name);
    if (!m_line || !m_line->Setupsocks()) return false;
    SetEvent(m_line->m_firstEvent);
    return true;
}

void CFTPClntControlPort::StopCtrlLine()
{
    if (StopEvent()) SetEvent(StopEvent());
    DropDataPort();
    m_line.reset(); // joins the line's threads
    if (ISendProgressSink* sink = m_progressPage.exchange(nullptr)) sink->OnTransferEnded();
}

bool CFTPClntControlPort::Stop()
{
    if (!StopEvent()) return false;
    return SetEvent(StopEvent()) != FALSE;
}

bool CFTPClntControlPort::IsLoggedIn()
{
    CAutoLock lock(m_loginLock);
    return m_loggedIn;
}

bool CFTPClntControlPort::Command(const wchar_t* word, const std::wstring& argument)
{
    std::string bytes;
    if (!m_line || !m_line->Line() || !CFTPStrUtils::BuildCommand(word, argument, bytes)) return false;
    m_lastCommand = word;
    DWORD count = (DWORD)bytes.size();
    TraceInfo(L"CFTPClntControlPort::Sending %s for Index:%d\n", word, m_index);
    return m_line->Line()->SendBytesNow(reinterpret_cast<const BYTE*>(bytes.data()), &count);
}

CFTPClntControlPort::Wait CFTPClntControlPort::ReadReply(FTPReplyText& reply, DWORD timeoutMs)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    BYTE block[4096];
    while (!m_reader.TakeReply(reply)) {
        ULONGLONG now = GetTickCount64();
        if (!m_line || !m_line->Line()) return Wait::Ended;
        if (now >= deadline) return Wait::Timeout;
        DWORD got = 0;
        if (m_line->Line()->ReadNow(block, sizeof block, &got, (DWORD)(deadline - now))) {
            m_reader.Feed(std::string_view(reinterpret_cast<const char*>(block), got));
        } else if (m_line->Line()->IsStopped()) {
            return Wait::Ended;
        }
    }
    TraceInfo(L"CFTPClntControlPort::Received reply %d to %s\n", reply.code, m_lastCommand.c_str());
    return Wait::Reply;
}

bool CFTPClntControlPort::ReadReplyOrEnd(FTPReplyText& reply, DWORD timeoutMs)
{
    Wait result = ReadReply(reply, timeoutMs);
    if (result == Wait::Timeout) {
        TraceError(L"CFTPClntControlPort::No reply to %s; ending the control line\n", m_lastCommand.c_str());
        Stop();
    }
    return result == Wait::Reply;
}

bool CFTPClntControlPort::Login()
{
    ULONGLONG deadline = GetTickCount64() + TimingMs(Timing::FtpClientLoginWait);
    FTPReplyText reply;
    auto next = [&]() {
        ULONGLONG now = GetTickCount64();
        DWORD left = now < deadline ? (DWORD)(deadline - now) : 0;
        return left && ReadReplyOrEnd(reply, std::min(left, TimingMs(Timing::FtpClientReplyWait)));
    };
    do {
        if (!next()) return false;
    } while (Class(reply) == 1); // "120 ready in a moment" comes before the greeting
    if (Class(reply) != 2) return false;
    if (!Command(L"USER", L"anonymous") || !next()) return false;
    if (Class(reply) == 3 && (!Command(L"PASS", L"guestuser@") || !next())) return false;
    if (Class(reply) != 2) {
        TraceError(L"CFTPClntControlPort::Login refused: %d\n", reply.code);
        return false;
    }
    // The protocol's default type is ASCII, which a standard server answers by rewriting line ends.
    if (!Command(L"TYPE", L"I") || !next()) return false;
    if (Class(reply) != 2) TraceError(L"CFTPClntControlPort::TYPE I refused: %d\n", reply.code);
    CAutoLock lock(m_loginLock);
    m_loggedIn = true;
    return true;
}

void CFTPClntControlPort::DropDataPort()
{
    std::unique_ptr<CFTPClntDataPort> old;
    {
        CAutoLock lock(m_dataLock);
        old = std::move(m_dataPort);
    }
}

bool CFTPClntControlPort::OpenDataConnection()
{
    DropDataPort(); // one that came too late for an earlier file
    FTPReplyText reply;
    if (!Command(L"PASV")) return false;
    // Made while the answer is on its way; connected on this thread, no hand-over per file.
    auto data = std::make_unique<CFTPClntDataPort>(m_dataEvent.Get());
    bool prepared = data->Prepare(m_localAddress);
    if (!ReadReplyOrEnd(reply, TimingMs(Timing::FtpClientReplyWait)) || !prepared) return false;
    BYTE named[4];
    WORD port = 0;
    if (reply.code != 227 || reply.lines.empty() || !CFTPReplyReader::ParsePassive(reply.lines[0], named, port)) {
        TraceError(L"CFTPClntControlPort::No passive address in reply %d\n", reply.code);
        return false;
    }
    // Only the port is taken: the data goes where the control connection goes.
    TraceInfo(L"Setting up data line for connecting:%d,%s,%d (named %d.%d.%d.%d)\n", m_index,
              m_peerAddress.c_str(), port, named[0], named[1], named[2], named[3]);
    sockaddr_in remote = {};
    if (!MakeIpv4Address(m_peerAddress, port, remote) ||
        !data->Connect(remote, StopEvent(), TimingMs(Timing::FtpClientDataReadyWait)))
        return false;
    CAutoLock lock(m_dataLock);
    m_dataPort = std::move(data);
    return true;
}

bool CFTPClntControlPort::Announce(uint64_t size, bool& replyPending)
{
    replyPending = false;
    if (!Command(L"ALLO", std::to_wstring(size))) return false;
    FTPReplyText reply;
    switch (ReadReply(reply, TimingMs(Timing::FtpClientAlloWait))) {
    case Wait::Ended:
        return false;
    case Wait::Timeout: // the file goes on; the late answer is taken before STOR's
        replyPending = true;
        return true;
    case Wait::Reply:
        break;
    }
    TraceInfo(L"CFTPClntControlPort::Allo response : %d\n", reply.code);
    if (reply.code == 452) TraceError(L"CFTPClntControlPort::Allo response failed, exiting file send\n");
    return reply.code != 452;
}

bool CFTPClntControlPort::Store(const std::wstring& name, bool alloReplyPending)
{
    if (!Command(L"STOR", name)) return false;
    FTPReplyText reply;
    bool refused = false;
    for (;;) {
        if (!ReadReplyOrEnd(reply, TimingMs(Timing::FtpClientReplyWait))) return false;
        if (!alloReplyPending || Class(reply) == 1) break;
        alloReplyPending = false;
        refused = reply.code == 452;
    }
    if (Class(reply) != 1) {
        TraceError(L"CFTPClntControlPort::STOR answered %d\n", reply.code);
        return false;
    }
    if (!refused) return true;
    // A late 452 to ALLO: the store has begun, so it is cut off at once and its final reply
    // read, which keeps the next file in step.
    TraceError(L"CFTPClntControlPort::Allo response failed, exiting file send\n");
    {
        CAutoLock lock(m_dataLock);
        if (m_dataPort) m_dataPort->Abort();
    }
    ReadReplyOrEnd(reply, TimingMs(Timing::FtpClientFinalReplyWait));
    return false;
}

bool CFTPClntControlPort::SendData(HANDLE file, const std::wstring& name, uint64_t size)
{
    CFTPClntDataPort* data;
    {
        CAutoLock lock(m_dataLock);
        data = m_dataPort.get(); // only this thread drops it
    }
    if (!data) return Fail(name);
    TraceInfo(L"CFTPClntControlPort::SendFile called with : %s\n", name.c_str());
    CFTPClntDataPort::Result sent = data->SendFile(file, name, size, StopEvent(), Sink(), m_line->Line());
    if (sent == CFTPClntDataPort::Result::Sent)
        data->FinishSend();
    else
        data->Abort();
    // Closed before the wait: what was sent still arrives, and the close costs no time of its own.
    DropDataPort();
    // The file counts as sent only when the server says it has it.
    FTPReplyText reply;
    bool replied = ReadReplyOrEnd(reply, TimingMs(Timing::FtpClientFinalReplyWait));
    if (sent != CFTPClntDataPort::Result::Sent || !replied || Class(reply) != 2) {
        TraceError(L"CFTPClntControlPort::%s not stored: %d,%d\n", name.c_str(), (int)sent, reply.code);
        return Fail(name);
    }
    if (ISendProgressSink* sink = Sink()) sink->UpdateProgress(name, 100, 0, 0);
    return true;
}

bool CFTPClntControlPort::Fail(const std::wstring& name)
{
    DropDataPort();
    if (ISendProgressSink* sink = Sink()) sink->MarkFileFailed(name);
    return false;
}

bool CFTPClntControlPort::SendFile(const std::wstring& path)
{
    if (path.empty()) return false;
    std::wstring name = SentFileName(path);
    if (!IsLoggedIn() || !StopEvent() || WaitForSingleObject(StopEvent(), 0) == WAIT_OBJECT_0) return Fail(name);
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.Get(), &size)) {
        // Never stored as an empty file: a missing or locked file is a failed one.
        TraceError(L"CFTPClntControlPort::Cannot open %s: %u\n", path.c_str(), GetLastError());
        return Fail(name);
    }
    if (size.QuadPart == 0) {
        TraceInfo(L"CFTPClntControlPort::Skipping empty file %s\n", name.c_str());
        return true;
    }
    if (ISendProgressSink* sink = Sink()) sink->UpdateProgress(name, 0, 0, 0);
    bool alloReplyPending = false;
    if (!OpenDataConnection() || !Announce((uint64_t)size.QuadPart, alloReplyPending) ||
        !Store(name, alloReplyPending))
        return Fail(name);
    return SendData(file.Get(), name, (uint64_t)size.QuadPart);
}
