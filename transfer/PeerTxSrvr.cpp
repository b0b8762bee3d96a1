// Server-side line owner.
#include "PeerTxSrvr.h"

#include "CmnTCPSocket.h"

CPeerTxSrvr::CPeerTxSrvr(SOCKET* accepted) : CPeerTx(std::make_unique<CCmnTCPSocket>(accepted), TcpMode, true)
{
    // The base constructor has already made the line, so Line() is not null here.
    Line()->m_serverRole = 1;
}

CPeerTxSrvr::CPeerTxSrvr(std::unique_ptr<CCmnSocket> udpLine) : CPeerTx(std::move(udpLine), UdpMode, true)
{
}
