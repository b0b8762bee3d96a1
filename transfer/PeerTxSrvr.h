#pragma once
// The server-side owner of one line: an accepted FTP connection or the peer-query port.
#include "PeerTx.h"

class CPeerTxSrvr : public CPeerTx {
public:
    // A TCP line over an accepted socket, which the line takes over.
    explicit CPeerTxSrvr(SOCKET* accepted);
    // A UDP line made by the user (server role, port 1028).
    explicit CPeerTxSrvr(std::unique_ptr<CCmnSocket> udpLine);
};
