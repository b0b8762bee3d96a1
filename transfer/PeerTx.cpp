// Client-side line owner and the part both owners share.
#include "PeerTx.h"

#include "CmnTCPSocket.h"
#include "SockAddr.h"

CPeerTx::CPeerTx(std::unique_ptr<CCmnSocket> line, DWORD mode, bool firstIsReady)
    : m_line(std::move(line)), m_mode(mode), m_firstIsReady(firstIsReady)
{
}

CPeerTx::~CPeerTx()
{
    // From here on the event copies in this object must not be waited on, as the line closes the
    // handles behind them.
    if (m_line) m_line->Cleanup();
}

bool CPeerTx::Setupsocks()
{
    if (!m_line || !m_line->SetupLine()) return false;
    if (m_mode == TcpMode && !(m_callerReads ? m_line->StartCallerReads() : m_line->StartRecvThread())) return false;
    m_firstEvent = m_firstIsReady ? m_line->ReadyEvent() : m_line->UserEvent();
    m_stopEvent = m_line->StopEvent();
    m_receivedEvent = m_line->ReceivedEvent();
    // Stays null for a UDP line, so a user must not put it in a wait there.
    if (m_mode == TcpMode) m_peerClosedEvent = m_line->PeerClosedEvent();
    return true;
}

CPeerTxClient::CPeerTxClient(SOCKET* connected, bool callerReads)
    : CPeerTx(std::make_unique<CCmnTCPSocket>(connected), TcpMode, false)
{
    // The base has no parameter for this; setting it here is early enough, as it is first read in
    // Setupsocks.
    m_callerReads = callerReads;
}

CPeerTxClient::CPeerTxClient(std::unique_ptr<CCmnSocket> udpLine) : CPeerTx(std::move(udpLine), UdpMode, false)
{
}

void CPeerTxClient::SetRemoteAddress(const std::wstring& address, const u_short* port)
{
    sockaddr_in remote;
    if (Mode() != UdpMode || !Line() || !port) return;
    // An unreadable address replaces the earlier one with INADDR_NONE, so later requests do not go
    // on to the previous peer.
    if (!MakeIpv4Address(address, *port, remote)) remote.sin_addr.s_addr = INADDR_NONE;
    Line()->SetPeerAddress(remote);
}

bool CPeerTxClient::WaitForData(DWORD timeoutMs)
{
    if (!Line()) return false;
    // The received event stands first, so a waiting message wins when the line has stopped too.
    HANDLE waits[] = {Line()->ReceivedEvent(), Line()->StopEvent()};
    return WaitForMultipleObjects(2, waits, FALSE, timeoutMs) == WAIT_OBJECT_0;
}

DWORD CPeerTxClient::GetConnectedState()
{
    return Line() ? Line()->GetConnected() : 0;
}

DWORD CPeerTxClient::GetSendQueueCount()
{
    return Line() ? (DWORD)Line()->SendQueueCount() : 0;
}
