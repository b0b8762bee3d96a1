// The send wizard's calls mapped onto the FTP client manager.
#include "SendClient.h"

#include "FTPClntConnMgr.h"

// Passes the wizard's steps to the single CFTPClntConnMgr. The class has no fields, so all its
// objects act on the same manager. ConnectAndLogin yields the index that HandOver needs to find
// the control connection.
FtpSendClient::FtpSendClient(const CSendToCmdLineInfo& details)
{
    CFTPClntConnMgr::GetInstance().SetSendDetails(&details);
}

bool FtpSendClient::Start()
{
    return CFTPClntConnMgr::GetInstance().StartTCPMgrs();
}

bool FtpSendClient::ConnectAndLogin(int& index)
{
    return CFTPClntConnMgr::GetInstance().ConnectAndLogin(&index);
}

bool FtpSendClient::HandOver(int index, ISendProgressSink* sink, std::wstring& peerName)
{
    CFTPClntControlPort* port = nullptr;
    // On failure neither peerName nor the sink is touched.
    if (!CFTPClntConnMgr::GetInstance().GetClntCtrlPort(index, false, &port) || !port) return false;
    peerName = port->PeerName().empty() ? port->PeerAddress() : port->PeerName();
    port->SetProgressPage(sink);
    return true;
}

bool FtpSendClient::SendFile(const std::wstring& path)
{
    return CFTPClntConnMgr::GetInstance().SendFileOnLine(path);
}

void FtpSendClient::Abort()
{
    CFTPClntConnMgr::GetInstance().AbortSend();
}

void FtpSendClient::Shutdown()
{
    CFTPClntConnMgr& manager = CFTPClntConnMgr::GetInstance();
    // Connections are cleaned up before the managers that serve them are stopped.
    manager.CleanupClient();
    manager.StopTCPMgrs();
}
