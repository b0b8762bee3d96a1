// The tray's named-pipe server: one pipe instance, one request per connection.
#include "NamedPipeServer.h"

#include "LumbraWrapper.h"
#include "MacText.h"
#include "Timing.h"
#include "Trace.h"
#include "WifiWrapperInterface.h"

#include <process.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

// These go out as WM_COMMAND ids, so they must agree with the ids the main window handles.
constexpr WPARAM ID_ADD_DEVICE = 101;
constexpr WPARAM ID_ADD_DEVICE_SENDTO = 107;
constexpr WPARAM ID_DISCONNECT = 108;
constexpr WPARAM ID_STORED_DEVICE_FIRST = 500;

// Copies at most units - 1 characters and terminates inside the field.
template <size_t Units>
void CopyToField(const std::wstring& text, WCHAR (&field)[Units])
{
    // In a field of five, "abcdef" becomes "abcd" and the terminator. The rest of the field is not
    // touched, so callers clear it beforehand; otherwise old bytes would travel to the client.
    size_t n = std::min(text.size(), Units - 1);
    wmemcpy(field, text.data(), n);
    field[n] = 0;
}

bool IsNoDevice(const BYTE mac[6])
{
    static const BYTE zero[6] = {};
    return memcmp(mac, zero, 6) == 0;
}

// Full access for the system, the administrators and the user this tray runs for; nobody
// else may command it or read its device list.
bool MakeSecurityDescriptor(PSECURITY_DESCRIPTOR& descriptor)
{
    // On success the caller owns the descriptor and frees it with LocalFree.
    descriptor = nullptr;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    UniqueHandle owned(token);
    // The largest SID takes 68 bytes and the TOKEN_USER in front of it 16 in a 64-bit process, so
    // 256 is enough without first asking for the size.
    BYTE buffer[256];
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return false;
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) return false;
    // The P makes the list protected, so no inherited entry can widen it. Each of the three
    // entries grants GA, generic all, to one account: SY is the system, BA the administrators, and
    // the last is the SID just read.
    std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr) !=
           FALSE;
}

} // namespace

// Nothing is opened yet; Start does that. One I/O event is enough for all calls because the pipe
// thread has a single operation under way at a time.
CNamedPipeServer::CNamedPipeServer(const wchar_t* pipeName, LocalAddressLookup lookup)
    : m_peerHost([](std::wstring& list) {
          return CWifiWrapperInterface::GetInstance()->ObtainConnectedPeerDeviceDetails(list);
      }),
      m_peerQuery(m_peerHost, std::move(lookup)),
      m_pipeName(pipeName),
      m_peerDetailsEvent(CreateManualResetEvent()),
      m_ioEvent(CreateManualResetEvent())
{
}

// The owner is cleared first: the thread still runs until Stop has waited for it, and should not
// start posting commands to a window that is going away.
CNamedPipeServer::~CNamedPipeServer()
{
    m_owner = nullptr;
    Stop();
}

// A second call while running changes nothing. The pipe is created here rather than in the thread,
// so a name that is already taken makes Start itself fail.
bool CNamedPipeServer::Start(HWND owner)
{
    if (m_started) return true;
    m_owner = owner;
    m_stopEvent.Reset(CreateManualResetEvent());
    if (!m_stopEvent || !CreatePipe()) return false;
    // Set before the thread starts, so a peer query made by the very first request can already be
    // cancelled by Stop.
    m_peerQuery.SetCancelEvent(m_stopEvent.Get());
    m_thread.Reset((HANDLE)_beginthreadex(nullptr, 0, PipeThread, this, 0, nullptr));
    if (!m_thread) {
        TraceError(L"CNamedPipeServer::Start- pipe thread could not be created\n");
        // With the pipe closed and m_started still false, Start can be called again.
        m_pipe.Reset();
        return false;
    }
    m_started = true;
    return true;
}

// The order is signal, wait, then release: the thread waits on the stop event and hands it to the
// peer query, so the event has to outlive the thread. A server that was not started is left as it
// is.
void CNamedPipeServer::Stop()
{
    if (!m_started) return;
    SetEvent(m_stopEvent.Get());
    // Every wait of the thread watches the stop event; the thread closes the pipe.
    WaitForSingleObject(m_thread.Get(), INFINITE);
    m_thread.Reset();
    m_peerQuery.SetCancelEvent(nullptr);
    m_stopEvent.Reset();
    m_started = false;
}

// Used by Start for the first instance and by the pipe thread whenever an instance had to be given
// up.
bool CNamedPipeServer::CreatePipe()
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!MakeSecurityDescriptor(descriptor)) {
        TraceError(L"CNamedPipeServer::HandleIncomingRequest- Pipe could NOT be opened\n");
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    // The first instance or none: a process that took the name first is never served for.
    m_pipe.Reset(CreateNamedPipeW(m_pipeName.c_str(),
                                  PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                  BufferBytes, BufferBytes, 120000, &attributes));
    // The pipe object keeps its own security information, so the descriptor is needed no longer
    // than the create call.
    LocalFree(descriptor);
    m_state = Created;
    if (!m_pipe) {
        TraceError(L"CNamedPipeServer::HandleIncomingRequest- Pipe could NOT be opened\n");
        return false;
    }
    return true;
}

// Serves one client after another until the stop event is set. An empty m_pipe means the last
// instance was given up, and a new one is made before the next client is served.
unsigned __stdcall CNamedPipeServer::PipeThread(void* param)
{
    auto* self = static_cast<CNamedPipeServer*>(param);
    while (!self->IsStopped()) {
        if (!self->m_pipe && !self->CreatePipe()) {
            // The pause is a wait on the stop event, so Stop does not have to sit it out.
            WaitForSingleObject(self->m_stopEvent.Get(), TimingMs(Timing::PipeServerCreateRetryPause));
            continue;
        }
        // The result is not needed: after a refusal or a failure the next turn simply serves the
        // next client.
        self->HandleIncomingRequest();
    }
    self->ClosePipe();
    self->m_pipe.Reset();
    return 0;
}

namespace {

// One overlapped call on the pipe, ended by the stop event or the limit (then cancelled and
// finished, so that nothing writes into the OVERLAPPED after it is gone).
template <class Call>
bool RunIo(HANDLE pipe, HANDLE ioEvent, HANDLE stopEvent, DWORD limitMs, DWORD& bytes, Call call)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = ioEvent;
    ResetEvent(ioEvent);
    bytes = 0;
    // A call that finishes at once goes straight to the result query at the end, which supplies
    // the byte count. A pending one is waited for first.
    if (!call(&overlapped)) {
        DWORD error = GetLastError();
        // Here no operation was started, so there is no result to fetch and the count stays zero.
        if (error == ERROR_PIPE_CONNECTED) return true; // the client came before the wait
        if (error != ERROR_IO_PENDING) return false;
        // The I/O event comes first because the lowest index wins: an operation that has finished
        // counts even if the stop arrives at the same moment.
        HANDLE waits[] = {ioEvent, stopEvent};
        if (WaitForMultipleObjects(2, waits, FALSE, limitMs) != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &overlapped);
            GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
            // One fixed error for both stop and time limit, set last because the calls above
            // change it. HandleIncomingRequest recognises it and keeps the pipe instance.
            SetLastError(ERROR_OPERATION_ABORTED);
            return false;
        }
    }
    return GetOverlappedResult(pipe, &overlapped, &bytes, FALSE) != FALSE;
}

} // namespace

// Each lookup must succeed: if the client's process or either session cannot be found out, the
// client is refused.
bool CNamedPipeServer::ClientInOwnSession() const
{
    ULONG clientPid = 0;
    DWORD clientSession = 0, ownSession = 0;
    return GetNamedPipeClientProcessId(m_pipe.Get(), &clientPid) && ProcessIdToSessionId(clientPid, &clientSession) &&
           ProcessIdToSessionId(GetCurrentProcessId(), &ownSession) && clientSession == ownSession;
}

// Serves one connection from connect to disconnect. m_state moves from Created to Connected to
// RequestRead, and ClosePipe decides by it whether an answer may still be on its way. False means
// that no answer was written.
bool CNamedPipeServer::HandleIncomingRequest()
{
    HANDLE pipe = m_pipe.Get();
    HANDLE stop = m_stopEvent.Get();
    DWORD bytes = 0;
    m_state = Created;
    // There is no time limit on waiting for a client, only the stop event. Once a client is
    // connected, its reads and writes are limited, so a silent one cannot occupy the single
    // instance for good.
    if (!RunIo(pipe, m_ioEvent.Get(), stop, INFINITE, bytes,
               [&](OVERLAPPED* o) { return ConnectNamedPipe(pipe, o); })) {
        DWORD error = GetLastError();
        if (!IsStopped()) TraceError(L"CNamedPipeServer::HandleIncomingRequest- Pipe could NOT connect\n");
        ClosePipe();
        // A client that came and went already (no data) leaves the instance usable; any
        // other failure gets a new one.
        if (error != ERROR_NO_DATA && error != ERROR_OPERATION_ABORTED) m_pipe.Reset();
        return false;
    }
    m_state = Connected;
    // Checked before anything is read, so a client of another session gets neither an answer nor a
    // command carried out.
    if (!ClientInOwnSession()) {
        TraceError(L"CNamedPipeServer::HandleIncomingRequest- client of another session refused\n");
        ClosePipe();
        return false;
    }
    // Cleared so that a short request is not followed by bytes of the previous client's.
    memset(m_request, 0, sizeof m_request);
    // A single read is taken as the whole request, and its byte count later selects the kind of
    // record.
    if (!RunIo(pipe, m_ioEvent.Get(), stop, TimingMs(Timing::PipeServerIoLimit), m_requestBytes,
               [&](OVERLAPPED* o) { return ReadFile(pipe, m_request, BufferBytes, nullptr, o); })) {
        TraceError(L"CNamedPipeServer::HandleIncomingRequest- Pipe failed to read\n");
        ClosePipe();
        return false;
    }
    TraceInfo(L"CNamedPipeServer::Number of bytes read out from Named pipe: %d\n", (int)m_requestBytes);
    m_state = RequestRead;
    bool sendTo = false;
    // A server being stopped answers nothing: an answer cut short by the stop is no answer.
    if (!GetAnswerToRequest(sendTo) || IsStopped()) {
        TraceInfo(L"CNamedPipeServer::HandleIncomingRequest- No answer to be provided\n");
        ClosePipe();
        return false;
    }
    if (RunIo(pipe, m_ioEvent.Get(), stop, TimingMs(Timing::PipeServerIoLimit), bytes,
              [&](OVERLAPPED* o) { return WriteFile(pipe, m_answer, m_answerBytes, nullptr, o); }))
        TraceInfo(L"CNamedPipeServer::Writefile-number of bytes written : %d\n", (int)bytes);
    else
        TraceError(L"CNamedPipeServer::Init- Failed to write the answer\n");
    // Signalled after the write, so the client's answer goes out before whoever waits on this
    // event goes on. A send-to request that got no answer has returned above and does not come
    // here.
    if (sendTo) SetEvent(CWifiWrapperInterface::GetInstance()->SendToWakeEvent());
    ClosePipe();
    return true;
}

// Ends the connection but keeps the instance. It can be called in any state, and without a pipe it
// does nothing.
void CNamedPipeServer::ClosePipe()
{
    if (!m_pipe) return;
    HANDLE pipe = m_pipe.Get();
    if (m_state != Created) {
        TraceInfo(L"CNamedPipeServer::Closing the named pipe server in non-connecting states\n");
        // The answer must be read before the disconnect drops it: wait for the client to
        // close its end (its reads end then), within the limit and while not stopped.
        if (m_state == RequestRead && m_answerBytes) {
            BYTE rest[64];
            DWORD got = 0;
            ULONGLONG start = GetTickCount64();
            DWORD limit = TimingMs(Timing::PipeServerIoLimit);
            // Whatever the client still sends is read and thrown away. The loop ends when a read
            // fails because the client has closed its end, when the limit has passed or when the
            // server is stopped.
            while (GetTickCount64() - start < limit &&
                   RunIo(pipe, m_ioEvent.Get(), m_stopEvent.Get(), limit, got,
                         [&](OVERLAPPED* o) { return ReadFile(pipe, rest, sizeof rest, nullptr, o); })) {
            }
        }
    } else {
        TraceInfo(L"CNamedPipeServer::Closing the named pipe server in connecting state\n");
    }
    // The instance stays: the next client connects to the same one.
    DisconnectNamedPipe(pipe);
    m_state = Created;
    // A count left over would make the next close wait for an answer that was not given.
    m_answerBytes = 0;
}

template <class Record>
void CNamedPipeServer::SetAnswer(const Record& record)
{
    static_assert(sizeof(Record) <= BufferBytes, "an answer fits its buffer");
    memset(m_answer, 0, sizeof m_answer);
    memcpy(m_answer, &record, sizeof record);
    // A count above zero also makes ClosePipe wait until the client has read the answer.
    m_answerBytes = sizeof record;
}

// Posted, so the pipe thread does not wait for the window to carry the command out. Without an
// owner the command is dropped.
void CNamedPipeServer::PostCommand(WPARAM id)
{
    if (HWND owner = m_owner.load()) PostMessageW(owner, WM_COMMAND, id, 0);
}

// False means the client is disconnected without an answer, which is normal for commands that are
// merely posted. The request has no type field common to all records, so its size decides, and one
// extra byte is tolerated.
bool CNamedPipeServer::GetAnswerToRequest(bool& sendTo)
{
    sendTo = false;
    m_answerBytes = 0;
    PIPE_CMD_DATA record = {};
    // The default for a request of any other size: with a zero MAC it is answered as a status
    // query.
    record.command = eGET_DEVICE_STATUS;
    // The three record sizes must stay at least two bytes apart. Otherwise two case labels would
    // be equal and the switch would not compile.
    switch (m_requestBytes) {
    case sizeof(PIPE_STATUS_DATA):
    case sizeof(PIPE_STATUS_DATA) + 1:
        ObtainLocalStatus();
        return true;
    case sizeof(PIPE_PORT_DATA):
    case sizeof(PIPE_PORT_DATA) + 1:
        AnswerPortQuery();
        return true;
    case sizeof(PIPE_CMD_DATA):
    case sizeof(PIPE_CMD_DATA) + 1:
        // At least this many bytes were read, so the copy stays within the request; the extra byte
        // is ignored.
        memcpy(&record, m_request, sizeof record);
        // Only the MAC and the command are the client's: the rest is the answer's.
        record.connected = 0;
        memset(record.pad0, 0, sizeof record.pad0);
        record.pad1 = 0;
        memset(record.ip, 0, sizeof record.ip);
        memset(record.pad2, 0, sizeof record.pad2);
        break;
    default:
        break; // a status request for no device
    }
    switch (record.command) {
    case eCONNECT_DEVICE: {
        int index = FindDeviceIndex(record.mac);
        if (index >= 0) {
            TraceInfo(L"CNamedPipeServer::Connect/Disconnect command posted with Index value: %d\n",
                      (int)ID_STORED_DEVICE_FIRST + index);
            // The third stored device has index 2 and is posted as 502; the worker subtracts the
            // first id again. A MAC that is not stored posts nothing.
            PostCommand(ID_STORED_DEVICE_FIRST + index);
        }
        return false;
    }
    case eDISCONNECT_DEVICE:
        PostDisconnect(record.mac);
        return false;
    case eGET_DEVICE_STATUS:
        ObtainDeviceStatus(record);
        SetAnswer(record);
        return true;
    case eADD_DEVICE:
        PostCommand(ID_ADD_DEVICE);
        return false;
    // An unknown device is answered too, with its address field left empty.
    case eGET_DEVICE_IP: {
        LumbraPeerPtr peer;
        if (CLumbraWrapper::GetInstance()->FindPeerByMAC(record.mac, peer) && peer)
            CopyToField(peer->IpAddress, record.ip);
        SetAnswer(record);
        return true;
    }
    case eADD_DEVICE_FROM_SENDTO: {
        sendTo = true;
        // Reset before the command is posted: a signal left from an earlier request must not end
        // this wait, and one that comes right after the post must not be lost.
        ResetEvent(m_peerDetailsEvent.Get());
        // An existing link needs no wizard, so the local status is the answer at once.
        if (CLumbraWrapper::GetInstance()->GetLocalDeviceConnectionStatus() == CLumbraWrapper::StatusConnected) {
            ObtainLocalStatus();
            return true;
        }
        PostCommand(ID_ADD_DEVICE_SENDTO);
        TraceInfo(L"Entering CNamedPipeServer::GetAnswerToRequest-Add device-SendTo Wait\n");
        HANDLE waits[] = {m_peerDetailsEvent.Get(), m_stopEvent.Get()};
        // The pipe thread is held here, so no other client is served until the details arrive, the
        // limit passes or the server stops. In the last two cases there is no answer.
        if (WaitForMultipleObjects(2, waits, FALSE, TimingMs(Timing::SendToLinkWait)) != WAIT_OBJECT_0) return false;
        TraceInfo(L"Entering CNamedPipeServer::GetAnswerToRequest-Add device-SendTo obtained peer details\n");
        ObtainLocalStatus();
        return true;
    }
    default:
        return false;
    }
}

// A disconnect never connects: it ends the link only while the named device is linked.
void CNamedPipeServer::PostDisconnect(const BYTE mac[6])
{
    CLumbraWrapper* wrapper = CLumbraWrapper::GetInstance();
    if (wrapper->GetLocalDeviceConnectionStatus() != CLumbraWrapper::StatusConnected) return;
    LumbraPeerPtr peer;
    bool linked = !IsNoDevice(mac) && wrapper->FindPeerByMAC(mac, peer) && peer && peer->Connected;
    // The peer list may not show the device as linked, so the link manager's current target is
    // tried next, by its device MAC as well as its interface MAC.
    if (!linked) {
        CLUMBRA_WFD_PEER_INFO target = CWifiWrapperInterface::GetInstance()->Target();
        // A zero MAC is ruled out first, since it would match a target whose addresses are not
        // filled in.
        linked = !IsNoDevice(mac) && (memcmp(target.DeviceMac, mac, 6) == 0 || memcmp(target.InterfaceMac, mac, 6) == 0);
    }
    if (!linked) return;
    PostCommand(ID_DISCONNECT);
    TraceInfo(L"CNamedPipeServer::Disconnect command posted\n");
}

// Asks the peer at the given address for its FTP port. An answer is set in any case: with an empty
// or zero address, or when the query fails, the port field stays empty.
void CNamedPipeServer::AnswerPortQuery()
{
    PIPE_PORT_DATA record = {};
    memcpy(&record, m_request, sizeof record);
    // The client's texts need not be terminated: both are cut inside their fields.
    record.ip[_countof(record.ip) - 1] = 0;
    record.port[0] = 0;
    // Copied out because the field is cleared and written again below.
    std::wstring address(record.ip);
    std::wstring port;
    memset(record.port, 0, sizeof record.port);
    if (!address.empty() && address != L"0.0.0.0" && m_peerQuery.ObtainFTPRespFromPeer(address, port)) {
        // A port of more than four digits would be a different port when cut: none then.
        if (port.size() <= 4) CopyToField(port, record.port);
    }
    // Clears what the client may have sent behind the terminator, so it is not echoed back.
    memset(record.ip, 0, sizeof record.ip);
    CopyToField(address, record.ip);
    SetAnswer(record);
}

// Sets an answer whether or not there is a link. The text is terminated by force, whatever the
// query wrote into it.
void CNamedPipeServer::ObtainLocalStatus()
{
    PIPE_STATUS_DATA record = {};
    m_peerQuery.ObtainPeerResponse(record.connected, record.groupOwner, record.text, _countof(record.text));
    record.text[_countof(record.text) - 1] = 0;
    TraceInfo(L"Local connection status : %d\n", record.connected ? 1 : 0);
    SetAnswer(record);
}

// A listed device is answered with its own state, and with its address only while it is connected.
// Without a match the answer describes the local link instead: connected then says that this
// machine is linked, not that the named device is.
void CNamedPipeServer::ObtainDeviceStatus(PIPE_CMD_DATA& record)
{
    CLumbraWrapper* wrapper = CLumbraWrapper::GetInstance();
    std::wstring macText;
    FormatMacText(record.mac, macText);
    // A MAC that could not be formatted leaves the text empty and counts as no device, just like
    // the zero address.
    bool device = !macText.empty() && macText.find(L"00:00:00:00:00:00") == std::wstring::npos;
    TraceInfo(L"CNamedPipeServer::ObtainDeviceStatus-entering the function:%d,%d,%s\n", device ? 1 : 0, 0,
              macText.c_str());
    bool localConnected = wrapper->GetLocalDeviceConnectionStatus() == CLumbraWrapper::StatusConnected;
    LumbraPeerPtr first;
    bool haveFirst = wrapper->GetPeerAt(0, first) && first;
    memset(record.ip, 0, sizeof record.ip);
    record.connected = 0;
    LumbraPeerPtr peer;
    if (device && wrapper->FindPeerByMAC(record.mac, peer) && peer) {
        record.connected = peer->Connected ? 1 : 0;
        if (record.connected) CopyToField(peer->IpAddress, record.ip);
        TraceInfo(L"CNamedPipeServer::Obtained connection status\n");
        TraceInfo(L"CNamedPipeServer::Remote IP Address passed into connection response in non-local mode: %s,%s,%d\n",
                  peer->IpAddress.c_str(), macText.c_str(), (int)record.connected);
        return;
    }
    record.connected = localConnected ? 1 : 0;
    // No device: the first peer's address only while connected; an unknown device: whenever
    // there is a first peer.
    if (haveFirst && (device || localConnected)) CopyToField(first->IpAddress, record.ip);
    if (haveFirst)
        TraceInfo(device ? L"CNamedPipeServer::Remote IP Address passed into connection response in non-local mode: "
                           L"%s,%s,%d\n"
                         : L"CNamedPipeServer::Remote IP Address passed into connection response in local mode: "
                           L"%s,%s,%d\n",
                  first->IpAddress.c_str(), macText.c_str(), (int)record.connected);
}

// The index into the list that the menu and the worker read, all stored devices: in a shorter
// list it would name another device.
int CNamedPipeServer::FindDeviceIndex(const BYTE mac[6])
{
    CLumbraWrapper* wrapper = CLumbraWrapper::GetInstance();
    PeerDevList list;
    wrapper->GetPeerDevListInRegistry(CWifiPeerDevCfg::AllDevices, list);
    int found = -1;
    // Stops at the first match; -1 means the device is not stored.
    for (size_t i = 0; i < list.size() && found < 0; ++i) {
        BYTE stored[6];
        // The order of the tests matters: stored is filled by the parse and must not be compared
        // when the parse has failed.
        if (list[i] && ParseMacText(list[i]->DeviceMacText, stored) && memcmp(stored, mac, 6) == 0) found = (int)i;
    }
    wrapper->FreePeerRegDevList(list);
    return found;
}
