// What the send wizard asks of the FTP client: connect and log in, hand over, send, stop.
#pragma once
#include "SendProgressSink.h"

#include <string>

class CSendToCmdLineInfo;

class ISendClient {
public:
    virtual ~ISendClient() = default;
    // Starts the control connector.
    virtual bool Start() = 0;
    // Control connection to the peer details and login; the connection's index.
    virtual bool ConnectAndLogin(int& index) = 0;
    // Gives the connection's reports to the sink; the peer name to show (its address when
    // it has no name). False when the connection is gone.
    virtual bool HandOver(int index, ISendProgressSink* sink, std::wstring& peerName) = 0;
    virtual bool SendFile(const std::wstring& path) = 0;
    // Ends the current wait or transfer; every later call fails quickly.
    virtual void Abort() = 0;
    // Closes the connections and stops the connector.
    virtual void Shutdown() = 0;
};

// The program's FTP client manager behind that interface.
class FtpSendClient : public ISendClient {
public:
    explicit FtpSendClient(const CSendToCmdLineInfo& details);
    bool Start() override;
    bool ConnectAndLogin(int& index) override;
    bool HandOver(int index, ISendProgressSink* sink, std::wstring& peerName) override;
    bool SendFile(const std::wstring& path) override;
    void Abort() override;
    void Shutdown() override;
};
