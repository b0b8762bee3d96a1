#pragma once
// What the receive progress page asks of the FTP server that reports to it.
class IRecvProgressSink;

class IRecvPageServer {
public:
    virtual ~IRecvPageServer() = default;
    // Makes page the server's receive page; null detaches it. Once this returns, no
    // report reaches the page that was replaced.
    virtual void AttachRecvPage(IRecvProgressSink* page) = 0;
    virtual bool HasCtrlPort(int index) = 0;
    virtual void QueueCtrlDisconnect(int index) = 0;
    // The receive process then stops the server.
    virtual void SetReceiveFinished() = 0;
};
