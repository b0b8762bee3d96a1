// Mistrel's four requests to the tray and the choice of the receiving device.
#include "NamedPipeClntIntf.h"

#include "DeviceChooser.h"
#include "MacText.h"
#include "NamedPipeClient.h"
#include "TextUtil.h"
#include "Timing.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"
#include "Trace.h"
#include "WifiIntf.h"
#include "ResourceHandle.h"

#include <iphlpapi.h>

#include <cstring>

namespace {

// Asks the tray over its pipe for the connected devices and fills the peer details of the send
// from one of them. ObtainDevices drives this: it queries the list, may ask the tray to add a
// device when the list is empty, then parses the entries and takes one. Parsing needs the local
// network first, because an entry counts only if its address lies in that network and the tray
// then names an FTP port for it. Request opens and closes the pipe around one exchange, while the
// add command runs on a connection its caller has opened. Records travel as raw bytes and are
// copied into zeroed structures.
enum { AnswerBufferBytes = 4096 };

// A text field of a record, up to its first zero or its end.
std::wstring FieldText(const WCHAR* field, size_t chars)
{
    // The bound lets a field that is filled to its last character, with no zero, be read whole and
    // not past its end.
    size_t n = 0;
    while (n < chars && field[n]) ++n;
    return std::wstring(field, n);
}

// Leading decimal digits; 0 when there are none or the value cannot be a port.
WORD PortValue(const std::wstring& text)
{
    // Text such as "5001x" gives 5001, and "70000" gives 0 at its fifth digit. Testing after each
    // digit keeps value below 655360, so the DWORD cannot overflow however long the text is.
    DWORD value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        value = value * 10 + (c - L'0');
        if (value > 0xFFFF) return 0;
    }
    return (WORD)value;
}

// Fits an answer of any length to the record: a short one leaves the remaining fields zero, a long
// one is cut. Record must be a plain structure, since it is written as bytes.
template <class Record>
void CopyAnswer(const std::vector<BYTE>& answer, Record& record)
{
    memset(&record, 0, sizeof(record));
    memcpy(&record, answer.data(), answer.size() < sizeof(record) ? answer.size() : sizeof(record));
}

// The MAC text of one item of the tray's list ("name\\address\\mac"): its last field.
std::wstring ItemMacText(const std::wstring& item)
{
    size_t last = item.rfind(L'\\');
    return TrimText(last == std::wstring::npos ? item : item.substr(last + 1));
}

// The mask of the adapter that carries the address, from the adapter list.
bool AdapterMask(const std::wstring& address, DWORD& mask)
{
    ULONG size = 0;
    // The first call only asks for the size. A machine without adapters gives another error code
    // and ends here.
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return false;
    std::vector<BYTE> buffer(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (GetAdaptersInfo(adapters, &size) != NO_ERROR) return false;
    // The entries are linked inside buffer, so it must live as long as the walk. One adapter can
    // carry several addresses, hence the inner loop.
    for (auto* a = adapters; a; a = a->Next)
        for (auto* ip = &a->IpAddressList; ip; ip = ip->Next) {
            // Addresses and masks are plain digits and dots, so widening them character by
            // character is enough.
            std::wstring text(ip->IpAddress.String, ip->IpAddress.String + strlen(ip->IpAddress.String));
            if (text == address) return ParseIpv4(std::wstring(ip->IpMask.String,
                                                      ip->IpMask.String + strlen(ip->IpMask.String)), mask);
        }
    return false;
}

} // namespace

bool ParseIpv4(const std::wstring& text, DWORD& address)
{
    DWORD result = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part && (at >= text.size() || text[at++] != L'.')) return false;
        size_t digits = 0;
        DWORD value = 0;
        // Up to four digits are read so that a fourth can be seen and refused below; value then
        // stays at 9999 or less.
        while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && digits < 4) {
            value = value * 10 + (text[at++] - L'0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        result = (result << 8) | value;
    }
    // Anything after the fourth part, even a space, refuses the text.
    if (at != text.size()) return false;
    address = result;
    return true;
}

// The peer object is held by reference and must outlive this one; the pipe name is copied.
CNamedPipeClntIntf::CNamedPipeClntIntf(CSendToCmdLineInfo& peer, const wchar_t* pipeName)
    : m_peer(peer), m_pipeName(pipeName)
{
    m_commandRecord.command = eGET_DEVICE_STATUS;
}

// Defined here because the header only declares CNamedPipeClient, and deleting it through the
// unique_ptr needs the full type.
CNamedPipeClntIntf::~CNamedPipeClntIntf() = default;

bool CNamedPipeClntIntf::OpenPipe()
{
    if (!PipeClient) PipeClient.reset(new CNamedPipeClient(m_pipeName.c_str(), StopEvent));
    if (PipeClient->OpenConnection(true)) return true;
    PipeClient.reset();
    return false;
}

void CNamedPipeClntIntf::ClosePipe()
{
    if (PipeClient) PipeClient->CloseConnection();
    PipeClient.reset();
}

bool CNamedPipeClntIntf::WriteRecord(const void* record, DWORD length)
{
    if (!PipeClient) {
        TraceError(L"CNamedPipeClient::Write Data -invalid pipe\n");
        return false;
    }
    if (PipeClient->WriteData(record, length)) return true;
    TraceError(L"CNamedPipeClient::WriteData failed\n");
    return false;
}

// The client hands over a wchar_t buffer, but length counts bytes, so the data is copied as bytes.
// An empty answer is a failure, which lets CopyAnswer count on at least one byte.
bool CNamedPipeClntIntf::ReadAnswer(DWORD readLimitMs, std::vector<BYTE>& answer)
{
    std::unique_ptr<wchar_t[]> buffer;
    DWORD length = 0;
    if (!PipeClient || !PipeClient->ReadData(buffer, length, readLimitMs) || length == 0) return false;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(buffer.get());
    answer.assign(bytes, bytes + length);
    return true;
}

// Without an answer vector only the write decides the result. The pipe is closed on success and
// failure alike, so a connection opened earlier by the caller does not survive this call.
bool CNamedPipeClntIntf::Request(const void* record, DWORD length, DWORD readLimitMs, std::vector<BYTE>* answer)
{
    if (!OpenPipe()) return false;
    bool ok = WriteRecord(record, length) && (!answer || ReadAnswer(readLimitMs, *answer));
    ClosePipe();
    return ok;
}

// When the request itself fails, list keeps what the caller passed in. An empty list with a true
// result means that no device is connected, which is what lets ObtainDevices try an add.
bool CNamedPipeClntIntf::QueryDeviceList(std::wstring& list)
{
    PIPE_STATUS_DATA request{};
    std::vector<BYTE> answer;
    if (!Request(&request, sizeof(request), TimingMs(Timing::SendToQueryReadLimit), &answer)) return false;
    PIPE_STATUS_DATA status;
    CopyAnswer(answer, status);
    list = TrimText(FieldText(status.text, 1024));
    // Connected without a single device is an answer that makes no sense.
    return !(status.connected == 1 && list.empty());
}

bool CNamedPipeClntIntf::QueryFTPPort(const std::wstring& address, WORD& port)
{
    port = 0;
    PIPE_PORT_DATA request{};
    if (address.size() > 15) return false;
    memcpy(request.ip, address.c_str(), address.size() * sizeof(wchar_t));
    std::vector<BYTE> answer;
    if (!Request(&request, sizeof(request), TimingMs(Timing::SendToQueryReadLimit), &answer)) return false;
    PIPE_PORT_DATA reply;
    CopyAnswer(answer, reply);
    port = PortValue(FieldText(reply.port, 6));
    TraceInfo(L"Received remote FTP port:%d\n", port);
    // Port 0, which also stands for unreadable text, and 65535 are refused, though port then still
    // holds the value.
    return port >= 1 && port <= 65534;
}

// Needs OpenPipe first and leaves closing to the caller. The list can be filled even when the
// result is false, because only a connected value of 1 counts as success.
bool CNamedPipeClntIntf::SendAddCmdnObtainPeerDetails(std::wstring& list)
{
    list.clear();
    m_commandRecord.command = eADD_DEVICE_FROM_SENDTO;
    m_commandRecord.connected = 0;
    std::vector<BYTE> answer;
    bool result = false;
    if (PipeClient && WriteRecord(&m_commandRecord, sizeof(m_commandRecord)) &&
        ReadAnswer(TimingMs(Timing::SendToAddReadLimit), answer)) {
        size_t n = answer.size() >= AnswerBufferBytes ? 2048 : answer.size();
        TraceInfo(L"Response length: %d,%d,%d\n", (int)n, (int)sizeof(PIPE_CMD_DATA), (int)sizeof(PIPE_STATUS_DATA));
        // The length tells the two answer forms apart: 48 or 49 bytes are a command record with
        // one address, a full status record brings list text. Other lengths leave the result
        // false.
        if (n == 48 || n == 49) {
            CopyAnswer(answer, m_commandRecord);
            list = FieldText(m_commandRecord.ip, 16);
            TraceInfo(L"CNamedPipeClntIntf::Obtained response for eADD_DEVICE_FROM_SENDTO command:%s\n", list.c_str());
            result = m_commandRecord.connected == 1;
        } else if (n >= sizeof(PIPE_STATUS_DATA)) {
            CopyAnswer(answer, m_statusRecord);
            list = FieldText(m_statusRecord.text, 1024);
            TraceInfo(L"CNamedPipeClntIntf::Obtained response for eADD_DEVICE_FROM_SENDTO command and connected status:%s,%x\n",
                list.c_str(), m_statusRecord.connected);
            result = m_statusRecord.connected == 1;
        }
    }
    TraceInfo(result ? L"CNamedPipeClntIntf::SendAddCmdnObtainPeerDetails return TRUE\n"
                     : L"CNamedPipeClntIntf::SendAddCmdnObtainPeerDetails return FALSE\n");
    return result;
}

bool CNamedPipeClntIntf::SendDisconnectDeviceCmd(const std::wstring& macText)
{
    PIPE_CMD_DATA record{};
    record.command = eDISCONNECT_DEVICE;
    BYTE mac[6] = {};
    if (!ParseMacText(macText, mac)) memset(mac, 0, sizeof(mac));
    memcpy(record.mac, mac, sizeof(mac));
    CNamedPipeClient client(m_pipeName.c_str(), StopEvent);
    if (!client.OpenConnection(true)) return false;
    if (!client.WriteData(&record, sizeof(record))) TraceError(L"CNamedPipeClient::WriteData failed\n");
    TraceInfo(L"Disconnect command being handled:SendDisconnectDeviceCmd, %2x:%2x:%2x:%2x:%2x:%2x\n",
        mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    client.CloseConnection();
    return true;
}

bool CNamedPipeClntIntf::ObtainLocalNetwork(LocalNetwork& local)
{
    CMSFTWifiIntf intf;
    std::wstring dhcpServer;
    // Cleared first, so that a failed lookup cannot leave the address or mask of an earlier
    // network.
    local = LocalNetwork();
    if (!intf.ObtainLocalIPAddress(local.Address, dhcpServer)) return false;
    return AdapterMask(local.Address, local.Mask);
}

// The list comes from the group owner over the air: only addresses of our own Wi-Fi
// Direct network are used.
bool CNamedPipeClntIntf::InLocalNetwork(const std::wstring& address) const
{
    DWORD peer = 0, own = 0;
    return m_local.Mask && ParseIpv4(address, peer) && ParseIpv4(m_local.Address, own) &&
           (peer & m_local.Mask) == (own & m_local.Mask);
}

// Reads the list from its end, so "A;B;" gives an empty item, then B, then A, and index 0 is the
// last device of the text. Found devices are appended to what the vector already holds.
bool CNamedPipeClntIntf::ParseDeviceList(const std::wstring& list, RemoteDevices& devices)
{
    // The network is looked up anew for each list. Without a mask InLocalNetwork refuses every
    // entry, even if an address was found.
    if (!ObtainLocalNetwork(m_local)) m_local.Mask = 0;
    const std::wstring& own = m_local.Address;
    if (own.empty() || own.find(L"0.0.0.0") != std::wstring::npos || own.find(L"192.") == std::wstring::npos)
        return false;
    std::wstring rest = list;
    for (;;) {
        size_t cut = rest.rfind(L';');
        std::wstring item = cut == std::wstring::npos ? rest : rest.substr(cut + 1);
        std::unique_ptr<CRemoteDevicesExtract> device;
        // A refused entry also returns true but with a null device, so both must be tested.
        if (!item.empty() && ExtractDeviceDetails(item, device) && device) devices.push_back(std::move(device));
        if (cut == std::wstring::npos) break;
        rest.resize(cut);
    }
    return !devices.empty();
}

bool CNamedPipeClntIntf::ExtractDeviceDetails(const std::wstring& item, std::unique_ptr<CRemoteDevicesExtract>& device)
{
    device.reset();
    if (item.empty()) return false;
    size_t last = item.rfind(L'\\');
    std::wstring mac = ItemMacText(item);
    std::wstring rest = last == std::wstring::npos ? std::wstring() : item.substr(0, last);
    std::wstring name = rest, address;
    size_t inner = rest.rfind(L'\\');
    if (inner != std::wstring::npos && inner > 0) {
        address = rest.substr(inner + 1);
        name = rest.substr(0, inner);
    }
    WORD port = 0;
    bool take = !address.empty() && address.find(L"192.") != std::wstring::npos && address != m_local.Address &&
                InLocalNetwork(address) && QueryFTPPort(address, port);
    if (take) {
        device.reset(new CRemoteDevicesExtract{name, address, mac, port});
        TraceInfo(L"Extracted device details being added to list: %s,%s,%s,%d\n", name.c_str(), address.c_str(),
            mac.c_str(), port);
    } else {
        TraceInfo(L"Extracted device details not added to list: %s,%s,%s,%d\n", name.c_str(), address.c_str(),
            mac.c_str(), port);
    }
    return true;
}

void CNamedPipeClntIntf::ChooseDevice(const RemoteDevices& devices, int& index)
{
    std::wstring title;
    {
        TobrinthWrapper texts;
        title = LoadStr(IDS_CHOOSER_CAPTION);
    }
    index = RunDeviceChooser(devices, title, StopEvent);
    TraceInfo(L"Called DoModal for : %d\n", index);
}

void CNamedPipeClntIntf::ObtainDevices(bool mayAdd, std::wstring& list, bool& addedByUs, bool& hadDevices)
{
    addedByUs = false;
    hadDevices = false;
    if (m_peer.PeerDetailsKnown()) return;
    bool ok = QueryDeviceList(list);
    if (ok && list.empty() && mayAdd) {
        bool added = OpenPipe() && SendAddCmdnObtainPeerDetails(list);
        ClosePipe();
        addedByUs = added;
        if (!added) return;
        AddedByUs = true;
        // The device the tray connected for this send, named for its disconnect even when
        // its receiver never answers.
        std::wstring mac = ItemMacText(list.substr(list.rfind(L';') + 1));
        if (IsMacText(mac)) m_peer.PeerMacText = mac;
    } else if (!list.empty() && mayAdd) {
        hadDevices = true;
        AddedByUs = false;
    }
    if (list.empty()) return;
    RemoteDevices devices;
    ParseDeviceList(list, devices);
    TraceInfo(L"Number of devices in list and connected here /add device value : %d,%d,%d\n", (int)devices.size(),
        AddedByUs, mayAdd);
    if (devices.empty()) return;
    int index = 0;
    if (!AddedByUs) ChooseDevice(devices, index);
    if (index < 0 || index >= (int)devices.size()) return;
    const CRemoteDevicesExtract& d = *devices[index];
    TraceInfo(L"Device details for FTP Connection:%s,%s,%s,%d\n", d.Address.c_str(), d.Name.c_str(), d.MacText.c_str(),
        d.FtpPort);
    m_peer.PeerAddress = d.Address;
    m_peer.PeerDeviceName = d.Name;
    m_peer.PeerFtpPort = d.FtpPort;
    m_peer.PeerMacText = d.MacText;
}
