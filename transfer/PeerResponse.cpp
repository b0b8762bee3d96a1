// Device-list and FTP-port questions to the peer over UDP 1028.
#include "PeerResponse.h"

#include "PeerQueryText.h"
#include "SockAddr.h"
#include "Timing.h"
#include "Trace.h"

#include <algorithm>
#include <cwchar>

namespace {

// The unspecified address counts as none, so a peer listed without a real address is passed over.
bool IsUsablePeerAddress(const std::wstring& address)
{
    return !address.empty() && address != L"0.0.0.0";
}

void CopyBounded(const std::wstring& from, wchar_t* to, size_t units)
{
    if (!to || !units) return;
    // One unit is kept for the terminator: with 5 units "ABCDEF" becomes "ABCD". An empty source
    // writes the terminator alone.
    size_t n = std::min(from.size(), units - 1);
    wmemcpy(to, from.data(), n);
    to[n] = 0;
}

} // namespace

CPeerResponse::CPeerResponse(IPeerQueryHost& host, LocalAddressLookup lookup)
    : m_host(host), m_lookup(std::move(lookup))
{
}

bool CPeerResponse::IsLocalDeviceConnected()
{
    if (m_host.IsLocalDeviceConnected()) return true;
    // The line goes with the link, so the first question after a reconnect sets up a fresh one.
    m_line.reset();
    return false;
}

bool CPeerResponse::SetupPeerResponseSocket(bool portQuery, std::wstring& address)
{
    if (!m_line) {
        // Held in a local until it is set up and receiving, so m_line is either null or a line
        // that got through both steps. Setupsocks starts no receive thread for a UDP line, hence
        // the separate call.
        auto line = std::make_unique<CPeerTxClient>(std::make_unique<CCmnUDPSocket>(0, CCmnSocket::PeerQueryPort, m_lookup));
        if (!line->Setupsocks() || !line->Line()->StartRecvThread()) {
            TraceError(L"Setting up peer response socket failed\n");
            return false;
        }
        m_line = std::move(line);
    }
    std::vector<std::wstring> peers;
    m_host.ConnectedPeerAddresses(peers);
    TraceInfo(L"SetupPeerResponseSocket Count value-%d\n", (int)peers.size());
    if (portQuery && IsUsablePeerAddress(address)) {
        // Only a connected peer is asked, whatever address the request named.
        if (std::find(peers.begin(), peers.end(), address) != peers.end()) return true;
        TraceError(L"CPeerResponse::SetupPeerResponseSocket-%s is no connected peer\n", address.c_str());
        address.clear();
        return false;
    }
    // A device-list question, or a port question without a usable address, goes to the first
    // usable peer in the host's order. The caller gets the chosen address back through the same
    // parameter.
    address.clear();
    for (const auto& peer : peers) {
        if (IsUsablePeerAddress(peer)) {
            address = peer;
            TraceInfo(L"Remote IP Address of device : %s\n", address.c_str());
            return true;
        }
    }
    TraceError(L"CPeerResponse::SetupPeerResponseSocket-REMOTE ADDRESS not obtained\n");
    return false;
}

bool CPeerResponse::WaitLineConnected()
{
    ULONGLONG start = GetTickCount64();
    for (;;) {
        if (m_line->GetConnectedState() == 1) return true;
        if (m_line->Line()->IsStopped()) return false; // an ended line never connects again
        if (GetTickCount64() - start >= TimingMs(Timing::PeerConnectedWait)) return false;
        if (m_cancel) {
            // The wait on the cancel event doubles as the pause between two polls, so a cancel
            // ends it at once instead of after the full pause.
            if (WaitForSingleObject(m_cancel, TimingMs(Timing::PeerConnectedPoll)) == WAIT_OBJECT_0) return false;
        } else {
            Sleep(TimingMs(Timing::PeerConnectedPoll));
        }
    }
}

CPeerResponse::Woke CPeerResponse::WaitForReply(DWORD timeoutMs)
{
    CCmnSocket* line = m_line->Line();
    if (!line) return Woke::Ended;
    // The received event comes first because the lowest signalled index is reported: a reply
    // already in is still read when the line stops at the same moment. The cancel handle comes
    // last so that the count can leave it out while it is null.
    HANDLE waits[] = {line->ReceivedEvent(), line->StopEvent(), m_cancel};
    DWORD woke = WaitForMultipleObjects(m_cancel ? 3 : 2, waits, FALSE, timeoutMs);
    if (woke == WAIT_OBJECT_0) return Woke::Message;
    // A failed wait also counts as ended; treated as quiet, it would return at once each time and
    // keep Exchange spinning until its limit.
    return woke == WAIT_TIMEOUT ? Woke::Quiet : Woke::Ended;
}

bool CPeerResponse::Exchange(const std::wstring& address, const std::wstring& request, const wchar_t* word,
                             std::wstring& rest)
{
    u_short port = CCmnSocket::PeerQueryPort;
    sockaddr_in asked;
    if (!MakeIpv4Address(address, port, asked)) return false;
    // Set for each exchange, because the line is kept between questions and may last have asked
    // another peer.
    m_line->SetRemoteAddress(address, &port);
    if (!WaitLineConnected()) return false;
    CCmnSocket* line = m_line->Line();
    // What came in before this question answers nothing that is asked now.
    MsgPtr msg;
    while (line->GetNextMsg(msg)) {
    }
    DWORD length = (DWORD)request.size();
    // Counted in UTF-16 characters, not bytes.
    if (length > PeerQuery::kMaxChars) return false;
    // A datagram can be lost, and the peer's responder starts only some seconds after the
    // link: the question goes again while no reply came, until the reply wait is over.
    DWORD limit = TimingMs(Timing::PeerReplyWait), resend = TimingMs(Timing::PeerQueryResendPause);
    ULONGLONG start = GetTickCount64(), sentAt = 0;
    for (bool first = true;; first = false) {
        ULONGLONG now = GetTickCount64();
        if (now - start >= limit) return false;
        // The first send needs its own flag: sentAt is still 0, and soon after system start the
        // tick count itself can be smaller than the resend pause.
        if (first || now - sentAt >= resend) {
            // A fresh copy for each send, since the length is passed by pointer and a resend must
            // start from the full length again.
            DWORD sendLength = length;
            if (!line->QueueSendWide(request.c_str(), &sendLength)) return false;
            sentAt = now;
        }
        // Sleeps until the next resend or the end of the reply wait, whichever is nearer. With a
        // limit of 10000 and a pause of 3000, at 9000 after a send at 8500 the slice is min(1000,
        // 2500) = 1000. Neither difference can go below zero, because both bounds were checked
        // against the same now.
        DWORD slice = (DWORD)std::min<ULONGLONG>(limit - (now - start), resend - (now - sentAt));
        Woke woke = WaitForReply(slice);
        if (woke == Woke::Ended) return false;
        // A message that is not the reply leads back to the loop without bringing the next send
        // forward; only the pause decides that.
        if (woke == Woke::Message && TakeReply(asked, word, rest)) return true;
    }
}

bool CPeerResponse::TakeReply(const sockaddr_in& asked, const wchar_t* word, std::wstring& rest)
{
    MsgPtr msg;
    for (bool more = true; more;) {
        more = m_line->Line()->GetNextMsg(msg);
        // The sender is compared as well as the word, so an answer from another device is not
        // taken for the asked peer's. Messages behind the match stay queued until the next
        // Exchange empties the queue.
        if (msg && msg->length && SameIpv4Address(msg->peer, asked) &&
            PeerQuery::TextAfterWord(msg->Chars(), msg->length, word, rest))
            return true;
    }
    return false;
}

bool CPeerResponse::ObtainFTPRespFromPeer(const std::wstring& given, std::wstring& port)
{
    TraceInfo(L"Entering CPeerResponse::ObtainFTPRespFromPeer method\n");
    port.clear();
    if (!IsLocalDeviceConnected()) return false;
    // A copy, because the set-up replaces an unusable address with that of the peer it picked.
    std::wstring address = given;
    if (!SetupPeerResponseSocket(true, address)) {
        m_line.reset();
        return false;
    }
    TraceInfo(L"CPeerResponse::ObtainFTPRespFromPeer connecting to peer:%s,%d\n", address.c_str(),
              (int)CCmnSocket::PeerQueryPort);
    std::wstring request = PeerQuery::Request(PeerQuery::kPort, PeerQuery::kAsk);
    TraceInfo(L"CPeerResponse::ObtainFTPRespFromPeer sending request to peer:%s\n", request.c_str());
    std::wstring rest;
    if (!Exchange(address, request, PeerQuery::kPort, rest)) {
        TraceInfo(L"CPeerResponse::ObtainFTPRespFromPeer obtained no response from peer\n");
        // A line that brought no answer is given up, and the next question builds a new one. After
        // a success it stays open for reuse.
        m_line.reset();
        return false;
    }
    // The text is not checked as a number: "PORT 0" is a success with port "0", and a bare "PORT"
    // a success with an empty port, so the caller must judge it.
    port = rest.substr(0, PortTextChars);
    TraceInfo(L"CPeerResponse::ObtainFTPRespFromPeer obtained response from peer:%s\n", port.c_str());
    return true;
}

bool CPeerResponse::ObtainPeerResponse(BYTE& connected, BYTE& localGroupOwner, wchar_t* text, size_t textUnits)
{
    // The outputs get their "not connected" values before anything can fail, so every early return
    // leaves a defined answer.
    CopyBounded(L"", text, textUnits);
    connected = 0;
    localGroupOwner = 0;
    if (!IsLocalDeviceConnected()) return false;
    // Set before the list is fetched: a false return with connected at 1 means that the link is up
    // but no list was obtained.
    connected = 1;
    if (!m_host.IsLocalGroupOwner()) return ObtainResponseFromGO(text, textUnits);
    localGroupOwner = 1;
    std::wstring list;
    if (!m_host.ObtainConnectedPeerDeviceDetails(list)) {
        TraceError(L"Failed to obtain peer response from GO\n");
        return false;
    }
    TraceInfo(L"Peer response from local GO: %s\n", list.c_str());
    CopyBounded(list, text, textUnits);
    return true;
}

bool CPeerResponse::ObtainResponseFromGO(wchar_t* text, size_t textUnits)
{
    TraceInfo(L"Entering CPeerResponse::ObtainResponseFromGO method\n");
    std::wstring address;
    if (!SetupPeerResponseSocket(false, address)) {
        m_line.reset();
        return false;
    }
    TraceInfo(L"CPeerResponse::ObtainResponseFromGO connecting to peer:%s,%d\n", address.c_str(),
              (int)CCmnSocket::PeerQueryPort);
    std::wstring request = PeerQuery::Request(PeerQuery::kQuery, m_host.LocalMacText());
    TraceInfo(L"CPeerResponse::ObtainResponseFromGO sending request to peer:%s,%d\n", request.c_str(),
              (int)request.size());
    std::wstring rest;
    if (!Exchange(address, request, PeerQuery::kList, rest)) {
        TraceInfo(L"CPeerResponse::ObtainResponseFromGO obtained no response from GO\n");
        m_line.reset();
        return false;
    }
    // ListTextUnits includes the terminator, so at most 1024 characters of the list are passed on,
    // fewer when the caller's buffer is smaller.
    CopyBounded(rest.substr(0, ListTextUnits - 1), text, textUnits);
    TraceInfo(L"CPeerResponse::ObtainResponseFromGO obtained response from GO:%s\n", text ? text : L"");
    return true;
}
