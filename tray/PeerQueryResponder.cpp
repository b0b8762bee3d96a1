// The peer-query responder: its thread, its server loop and its answers.
#include <winsock2.h> // before the windows.h of the own header

#include "PeerQueryResponder.h"

#include "CmnUDPSocket.h"
#include "LumbraWrapper.h"
#include "PeerQueryText.h"
#include "PeerTxSrvr.h"
#include "SockAddr.h"
#include "TextUtil.h"
#include "Timing.h"
#include "Trace.h"
#include "WifiWrapperInterface.h"

#include <process.h>

#include "FTPSrvrConnMgr.h"

#include <cwctype>

// Answers peer queries over UDP while the link is up. PeerRespThrd calls HandlePeerResp pass after
// pass; a pass builds a server line, waits for its first event, then hands the server to
// HandlePeerQuery, which takes one message, checks its sender and queues a reply to that address.
// Two stop events steer the flow: the server's own ends just the current line, while m_stopEvent
// ends the thread. m_threadLock guards the thread handle among StartPeerRespThrd, Stop and
// IsRunning.
bool IsReceiveServerListening()
{
    // Asks the receive server's manager only when one exists; never makes one.
    return CFTPSrvrConnMgr::IsServerListening();
}

namespace {

// A zero timeout makes this a poll, and a null handle counts as not set.
bool IsSet(HANDLE event)
{
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

bool LinkUp()
{
    return CLumbraWrapper::GetInstance()->GetLocalDeviceConnectionStatus() == CLumbraWrapper::StatusConnected;
}

std::wstring UpperText(std::wstring text)
{
    for (auto& c : text) c = (wchar_t)towupper(c);
    return text;
}

} // namespace

// Starts no thread. The stop event is manual-reset, so once set it stays set for every later wait
// and check.
CPeerQueryResponder::CPeerQueryResponder(ListSource connectedList, ListenQuery ftpListens, LocalAddressLookup lookup)
    : m_connectedList(std::move(connectedList)),
      m_ftpListens(std::move(ftpListens)),
      m_lookup(std::move(lookup)),
      m_stopEvent(CreateManualResetEvent())
{
}

// Joins the thread before the members it uses are destroyed.
CPeerQueryResponder::~CPeerQueryResponder()
{
    Stop();
}

bool CPeerQueryResponder::StartPeerRespThrd()
{
    CAutoLock lock(m_threadLock);
    // A zero wait that times out means the thread has not ended, so no second one is started.
    if (m_thread && WaitForSingleObject(m_thread.Get(), 0) == WAIT_TIMEOUT) return true;
    m_thread.Reset(); // an ended thread: its handle goes, a new one starts
    // Tested under the lock: either this sees the stop event, or the new handle is stored before
    // Stop gets the lock and joins it.
    if (IsStopped()) return false;
    m_thread.Reset((HANDLE)_beginthreadex(nullptr, 0, PeerRespThrd, this, 0, nullptr));
    if (!m_thread) {
        TraceError(L"Failed to create Peer Resp thread\n");
        return false;
    }
    return true;
}

void CPeerQueryResponder::Stop()
{
    // Set before the lock is taken, so the thread starts to wind down even while another caller
    // holds the lock.
    SetEvent(m_stopEvent.Get());
    CAutoLock lock(m_threadLock);
    // The lock is held through the join. Code running on the responder thread, the two callbacks
    // included, must therefore not call Stop, StartPeerRespThrd or IsRunning.
    if (m_thread) WaitForSingleObject(m_thread.Get(), INFINITE);
    m_thread.Reset();
}

bool CPeerQueryResponder::IsRunning()
{
    CAutoLock lock(m_threadLock);
    return m_thread && WaitForSingleObject(m_thread.Get(), 0) == WAIT_TIMEOUT;
}

unsigned __stdcall CPeerQueryResponder::PeerRespThrd(void* param)
{
    auto* self = static_cast<CPeerQueryResponder*>(param);
    TraceInfo(L"Entering CWifiWrapperInterface::PeerRespThrd\n");
    HANDLE connected = CLumbraWrapper::GetInstance()->ConnectedEvent();
    // A pause between passes, also while the link is up: a line that cannot be set up is
    // tried again each second, not at once.
    while (self->HandlePeerResp() &&
           WaitForSingleObject(self->m_stopEvent.Get(), TimingMs(Timing::PeerRespRetryWait)) == WAIT_TIMEOUT &&
           IsSet(connected)) {
    }
    TraceInfo(L"Exiting CWifiWrapperInterface::PeerRespThrd:%x\n", GetCurrentThreadId());
    return 0;
}

// Runs one server line from setup to teardown. True asks PeerRespThrd for another pass after its
// pause, false ends the thread; a failed setup returns true and so is retried.
bool CPeerQueryResponder::HandlePeerResp()
{
    TraceInfo(L"Entering CWifiWrapperInterface::HandlePeerResp\n");
    auto server = std::make_unique<CPeerTxSrvr>(
        std::make_unique<CCmnUDPSocket>(1, CCmnSocket::PeerQueryPort, m_lookup));
    if (!server->Setupsocks() || !server->Line()->StartRecvThread()) {
        TraceError(L"Exiting CWifiWrapperInterface::HandlePeerResp on Setupsocks failure\n");
        return true;
    }
    // The order fixes the results below: index 0 goes on to the queries, 1 drops this line for a
    // new one, and 2 or a failed wait ends the thread. If several are set the lowest index wins,
    // so the loop tests both stop events again.
    HANDLE waits[] = {server->m_firstEvent, server->m_stopEvent, m_stopEvent.Get()};
    DWORD woke = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) {
        TraceInfo(L"Exiting CWifiWrapperInterface::HandlePeerResp for continuing\n");
        return true;
    }
    if (woke != WAIT_OBJECT_0) {
        TraceError(L"Exiting CWifiWrapperInterface::HandlePeerResp exiting on PeerSrvr stop\n");
        return false;
    }
    bool stopped = false;
    while (server->Line()->GetConnected() == 1 && LinkUp()) {
        if (IsSet(server->m_stopEvent) || IsSet(m_stopEvent.Get())) {
            TraceInfo(L"Exiting CWifiWrapperInterface::HandlePeerResp inside mainloop\n");
            // Tells the two stop events apart, since a stop of the server alone must still lead to
            // a new line.
            stopped = IsSet(m_stopEvent.Get());
            break;
        }
        HandlePeerQuery(*server);
    }
    server.reset();
    if (stopped) {
        TraceInfo(L"Exiting CWifiWrapperInterface::HandlePeerResp in Stop\n");
        return false;
    }
    // Catches a stop that came without passing the check in the loop, for example when the link
    // went down at the same moment.
    if (IsStopped()) {
        TraceError(L"Exiting CWifiWrapperInterface::HandlePeerResp completely\n");
        return false;
    }
    TraceInfo(L"Exiting CWifiWrapperInterface::HandlePeerResp for continuing the loop\n");
    return true;
}

bool CPeerQueryResponder::WaitForQuery(CPeerTxSrvr& server)
{
    HANDLE waits[] = {server.m_receivedEvent, server.m_stopEvent, m_stopEvent.Get()};
    DWORD slice = TimingMs(Timing::PeerRespRetryWait);
    ULONGLONG start = GetTickCount64();
    // The limit is tested between slices, so a wait can outlast it by up to one slice. A stop
    // event or a failed wait returns false at once.
    while (GetTickCount64() - start < TimingMs(Timing::PeerRespMessageWait)) {
        DWORD woke = WaitForMultipleObjects(3, waits, FALSE, slice);
        if (woke == WAIT_OBJECT_0) return true;
        if (woke != WAIT_TIMEOUT || !LinkUp()) return false;
    }
    return false;
}

bool CPeerQueryResponder::FromConnectedPeer(const sockaddr_in& sender)
{
    std::vector<CLUMBRA_WFD_PEER_INFO> peers;
    CLumbraWrapper::GetInstance()->CopyConnectedPeers(peers);
    for (const auto& peer : peers) {
        sockaddr_in address;
        // Compares addresses only, both in network byte order; the sender's port plays no part. A
        // peer whose address text does not convert is skipped.
        if (MakeIpv4Address(peer.IpAddress, 0, address) && address.sin_addr.s_addr == sender.sin_addr.s_addr)
            return true;
    }
    return false;
}

bool CPeerQueryResponder::HandlePeerQuery(CPeerTxSrvr& server)
{
    CCmnSocket* line = server.Line();
    if (!line) return false;
    TraceInfo(L"Inside Peer Response thread-waiting for incoming messages\n");
    if (!WaitForQuery(server)) return true;
    MsgPtr msg;
    line->GetNextMsg(msg);
    if (!msg) return true;
    TraceInfo(L"CWifiWrapperInterface::HandlePeerResp - Handling message of length:%d\n", (int)msg->length);
    // Exactly 16384 characters still pass; longer or non-text messages are dropped before their
    // text is copied.
    if (msg->length > ReceiveChars || msg->kind != CMsg::Text) return true;
    // The list names every member of the group: only a member is told.
    if (!FromConnectedPeer(msg->peer)) {
        TraceError(L"CWifiWrapperInterface::HandlePeerResp - message from %s, no connected peer, dropped\n",
                   Ipv4Text(msg->peer).c_str());
        return true;
    }
    std::wstring text = TrimText(std::wstring(msg->Chars(), msg->length));
    TraceInfo(L"CWifiWrapperInterface::HandlePeerResp - Handling message:%s\n", text.c_str());
    // Makes the match ignore case: "query" is found as "QUERY". The words may stand anywhere in
    // the text, and a message holding both requests gets the list, which is tested first.
    text = UpperText(text);
    std::wstring answer;
    if (text.find(PeerQuery::kQuery) != std::wstring::npos) {
        TraceInfo(L"CWifiWrapperInterface::HandlePeerResp - entered ObtainConnectedPeerDeviceDetails\n");
        std::wstring list;
        if (!m_connectedList || !m_connectedList(list))
            TraceError(L"Failed to obtain peer details from GO in ObtainConnectedPeerDeviceDetails\n");
        list = TrimText(list);
        // With no list the answer stays empty and nothing is sent, so the asking side gets no
        // error reply.
        if (!list.empty()) answer = PeerQuery::Request(PeerQuery::kList, list);
        answer = answer.substr(0, AnswerChars);
        if (!answer.empty()) TraceInfo(L"Peer response in WFDWrapper: %s\n", answer.c_str());
    } else if (text.find(PeerQuery::kPort) != std::wstring::npos && text.find(PeerQuery::kAsk) != std::wstring::npos) {
        bool listens = m_ftpListens && m_ftpListens();
        // 21 is the standard FTP control port; 0 says that nothing listens, also when no listen
        // query was supplied.
        answer = PeerQuery::Request(PeerQuery::kPort, listens ? L"21" : L"0").substr(0, AnswerChars);
        TraceInfo(L"CWifiWrapperInterface::HandlePeerResp sending the FTP port details: %s,%d\n", answer.c_str(),
                  (int)answer.size());
    }
    DWORD length = (DWORD)answer.size();
    // The reply goes where this request came from, whatever arrived after it.
    if (length && length <= PeerQuery::kMaxChars && line->HasSocket())
        line->QueueSendWide(answer.c_str(), &length, &msg->peer);
    return true;
}

bool CWifiWrapperInterface::StartPeerRespThrd()
{
    return m_responder->StartPeerRespThrd();
}
