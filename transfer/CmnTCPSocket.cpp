// TCP lines: sending all of each message, and receiving up to one buffer per message.
#include "CmnTCPSocket.h"

#include "Trace.h"

#include <algorithm>
#include <climits>

// Moves bytes over a TCP socket that is already connected. Sends loop in SendAll until the whole
// message is out. Receives go through RecvInto, from which Receive queues a message for the line
// while ReadNow gives the bytes straight to its caller. Send and receive errors end in Fail, which
// sets the event that tells why and then ends the line.
CCmnTCPSocket::CCmnTCPSocket(SOCKET* connected)
{
    m_receiveMode = 0;
    if (connected) AdoptSocket(std::exchange(*connected, INVALID_SOCKET));
}

CCmnTCPSocket::~CCmnTCPSocket()
{
    Cleanup();
}

void CCmnTCPSocket::Fail(HANDLE why, const wchar_t* format, int error)
{
    // The reason is signalled before EndLine, so whoever notices the ended line can already find
    // its event set.
    TraceError(format, error, m_lineId);
    SetEvent(why);
    EndLine();
}

bool CCmnTCPSocket::SendAll(const BYTE* bytes, DWORD count)
{
    DWORD sent = 0;
    // send may take only part of the data: of 1000 bytes it may accept 600, and the next pass then
    // sends 400 from offset 600. A count of 0 sends nothing and succeeds.
    while (sent < count) {
        int result = send(Socket(), reinterpret_cast<const char*>(bytes) + sent, (int)(count - sent), 0);
        TraceInfo(L"Sent %d bytes on TCP line : %d\n", result, m_lineId);
        if (result > 0) {
            sent += (DWORD)result;
            continue;
        }
        int error = WSAGetLastError();
        // A full send buffer is no failure. The loop waits for room and tries again from the same
        // offset.
        if (error == WSAEWOULDBLOCK) {
            if (!WaitWritable()) return false;
            continue;
        }
        Fail(m_lineErrorEvent.Get(), L"send failed wth error: %d on %d\n", error);
        return false;
    }
    TraceInfo(L"Final-Sent %d bytes on TCP line : %d\n", sent, m_lineId);
    return true;
}

bool CCmnTCPSocket::SendBytes(const BYTE* bytes, const DWORD* count, const sockaddr_in*)
{
    if (m_receiveMode != 0 || !HasSocket() || !bytes || !count) return false;
    return SendAll(bytes, *count);
}

bool CCmnTCPSocket::SendWide(const wchar_t* text, const DWORD* length, const sockaddr_in*)
{
    if (!HasSocket() || !text || !length) return false;
    // The length counts UTF-16 units, so 5 characters go out as 10 bytes.
    return SendAll(reinterpret_cast<const BYTE*>(text), *length * 2);
}

int CCmnTCPSocket::RecvInto(BYTE* buffer, int capacity)
{
    int result = recv(Socket(), reinterpret_cast<char*>(buffer), capacity, 0);
    m_bufferFilled = result == capacity;
    TraceInfo(L"Received TCP bytes on Line: %d,%d\n", result, m_lineId);
    if (result > 0) return result;
    // A reset is no orderly end, though recv may show it as one.
    if (result == 0 && m_closeError) {
        Fail(m_lineErrorEvent.Get(), L"Recv failed with error: %d on %d\n", m_closeError);
        return -1;
    }
    if (result == 0) {
        Fail(m_peerClosedEvent.Get(), L"Recv failed with error: %d on %d\n", 0);
        return -1;
    }
    int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return 0; // nothing yet
    Fail(m_lineErrorEvent.Get(), L"Recv failed with error: %d on %d\n", error);
    return -1;
}

bool CCmnTCPSocket::Receive(DWORD kind)
{
    if (!HasSocket()) return false;
    // Text lines keep the line's own block size; byte streams read in large blocks.
    BYTE* buffer = kind == CMsg::Text ? m_recvBuffer : m_streamBuffer.data();
    const int capacity = kind == CMsg::Text ? (int)BufferUnits : (int)StreamReadBytes;
    int result = RecvInto(buffer, capacity);
    if (result < 0) return false;
    // A result of 0 means that nothing has arrived yet: no message is queued, but the line stays
    // good.
    if (result > 0) {
        DWORD length = kind == CMsg::Text ? (DWORD)result / 2 : (DWORD)result;
        PushReceivedMsg(std::make_unique<CMsg>(kind, buffer, length, false));
    }
    return true;
}

bool CCmnTCPSocket::ReadNow(BYTE* buffer, DWORD capacity, DWORD* got, DWORD timeoutMs)
{
    if (got) *got = 0;
    // A zero capacity must be refused here, because recv would return 0 for it and RecvInto would
    // take that for the peer's close.
    if (!m_callerReads || !buffer || !got || !capacity || !HasSocket()) return false;
    switch (WaitReadable(timeoutMs)) {
    case Readable::TimedOut:
        return false;
    case Readable::Ended:
        EndLine();
        return false;
    case Readable::Yes:
        break;
    }
    // recv takes its length as an int, so a larger capacity is cut to INT_MAX.
    int result = RecvInto(buffer, (int)std::min<DWORD>(capacity, INT_MAX));
    if (result < 0) return false;
    *got = (DWORD)result;
    return true;
}

bool CCmnTCPSocket::ReceiveBytes() { return Receive(CMsg::Bytes); }
bool CCmnTCPSocket::ReceiveWide() { return Receive(CMsg::Text); }
