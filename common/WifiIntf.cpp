// IP address look-ups through the adapter table, the neighbour table, the WLAN API and names.
// Winsock first: windows.h must not bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "WifiIntf.h"

#include "Trace.h"
#include "WinsockSession.h"
#include "WlanApiDefs.h"

#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Only a first try; ReadAdapters asks again with the size that the system reports when the list
// needs more.
const ULONG kAdapterBufferSize = 704;
// Only fills the port of the socket address in ReverseName; the service name looked up from it is
// not used.
const u_short kLookupPort = 27015;

struct HeapFreer {
    void operator()(void* p) const { HeapFree(GetProcessHeap(), 0, p); }
};
using HeapPtr = std::unique_ptr<void, HeapFreer>;

// Length -1 makes the count include the terminator: "abc" gives 4, the string is made 4 long for
// the call and then cut to 3. A count of 1 is an empty text and 0 a failed conversion; both give
// an empty string.
std::wstring Widen(const char* text)
{
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
    wide.resize(n - 1);
    return wide;
}

std::wstring Lower(std::wstring text)
{
    if (!text.empty()) CharLowerBuffW(&text[0], (DWORD)text.size());
    return text;
}

bool IsAddress(const std::wstring& ip) { return !ip.empty() && ip.find(L"0.0.0.0") == std::wstring::npos; }

// The adapter list in a process-heap block, grown once when the first size is too small.
const IP_ADAPTER_INFO* ReadAdapters(HeapPtr& block)
{
    // The returned pointer leads into block, which the caller must keep alive while it walks the
    // list. The size is updated by the first call on overflow, and the old content need not be
    // saved because the second call fills the block anew. Any other failure, or a list that has
    // grown again in between, empties the block and so returns null.
    ULONG size = kAdapterBufferSize;
    block.reset(HeapAlloc(GetProcessHeap(), 0, size));
    if (!block) return nullptr;
    ULONG rc = GetAdaptersInfo(static_cast<IP_ADAPTER_INFO*>(block.get()), &size);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        block.reset(HeapAlloc(GetProcessHeap(), 0, size));
        if (!block) return nullptr;
        rc = GetAdaptersInfo(static_cast<IP_ADAPTER_INFO*>(block.get()), &size);
    }
    if (rc != NO_ERROR) block.reset();
    return static_cast<const IP_ADAPTER_INFO*>(block.get());
}

// The first real address of the adapter, else the text of its last entry.
std::wstring AdapterIpText(const IP_ADAPTER_INFO& adapter)
{
    std::wstring text;
    for (const IP_ADDR_STRING* entry = &adapter.IpAddressList; entry; entry = entry->Next) {
        text = Widen(entry->IpAddress.String);
        if (!text.empty() && text != L"0.0.0.0") {
            TraceInfo(L"Adapter Index,Local IP Address : %d,%s\n", (int)adapter.Index, text.c_str());
            break;
        }
    }
    return text;
}

struct AdapterPick {
    DWORD index = 0;
    std::wstring ip;
    std::wstring dhcpServer;
};

// One pass over the adapters whose description holds `word`, up to the first with an
// address. `mac`, when given, takes the first matching adapter's MAC.
void SearchAdapters(const IP_ADAPTER_INFO* list, const wchar_t* word, BYTE* mac, AdapterPick& pick)
{
    for (const IP_ADAPTER_INFO* a = list; a; a = a->Next) {
        // The description is lowered before the search, so word must be given in lower case.
        if (Lower(Widen(a->Description)).find(word) == std::wstring::npos) continue;
        // Set for each match, before its address is known. If no match has an address, pick
        // describes the last one; if nothing matches, pick is left as it was.
        pick.index = a->Index;
        pick.dhcpServer = Widen(a->DhcpServer.IpAddress.String);
        if (mac) {
            // The target is 6 bytes: a shorter hardware address is padded with zeros and a longer
            // one cut.
            std::memset(mac, 0, 6);
            std::memcpy(mac, a->Address, std::min<UINT>(a->AddressLength, 6));
            // Null from now on, so that later matches do not replace the MAC of the first.
            mac = nullptr;
        }
        pick.ip = AdapterIpText(*a);
        if (!pick.ip.empty() && pick.ip != L"0.0.0.0") return;
    }
}

// Needs Winsock started by the caller. NI_NAMEREQD makes an address without a name fail; otherwise
// the address itself would come back as text and pass for a name.
bool ReverseName(const std::wstring& address, std::wstring& host)
{
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kLookupPort);
    if (InetPtonW(AF_INET, address.c_str(), &sa.sin_addr) != 1) return false;
    wchar_t node[NI_MAXHOST] = {};
    wchar_t service[NI_MAXSERV] = {};
    if (GetNameInfoW(reinterpret_cast<const SOCKADDR*>(&sa), sizeof sa, node, NI_MAXHOST, service, NI_MAXSERV,
                     NI_NAMEREQD) != 0)
        return false;
    host = node;
    return !host.empty();
}

// Every IPv4 address that the name resolves to, as text.
std::vector<std::wstring> ForwardAddresses(const std::wstring& name)
{
    std::vector<std::wstring> found;
    ADDRINFOW hints = {};
    hints.ai_family = AF_INET;
    ADDRINFOW* result = nullptr;
    if (GetAddrInfoW(name.c_str(), nullptr, &hints, &result) != 0) return found;
    // Made only after success, when there is a list to free; it then covers every way out of the
    // loop.
    std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> hold(result, FreeAddrInfoW);
    for (const ADDRINFOW* r = result; r; r = r->ai_next) {
        wchar_t text[64] = {};
        // Set anew on each turn because the call overwrites it with the length used.
        DWORD length = 64;
        // No service was asked for, so the port is 0 and the text is the bare address.
        // PickByForwardName depends on this, as it compares the text with that from the neighbour
        // table.
        if (WSAAddressToStringW(r->ai_addr, (DWORD)r->ai_addrlen, nullptr, text, &length) != 0) continue;
        TraceInfo(L"IP Address of device obtained in GetAddrInfoW logic loop: %s,%s\n", name.c_str(), text);
        found.push_back(text);
    }
    return found;
}

} // namespace

CMSFTWifiIntf::~CMSFTWifiIntf()
{
    // Tests the handle and not m_wlanReady, since a handle whose version was refused is still
    // open.
    if (m_wlanHandle) WlanCloseHandle(m_wlanHandle, nullptr);
}

bool CMSFTWifiIntf::ObtainLocalIPAddress(std::wstring& ip, std::wstring& dhcpServer)
{
    ip.clear();
    dhcpServer.clear();
    HeapPtr block;
    const IP_ADAPTER_INFO* list = ReadAdapters(block);
    if (!list) return false;

    AdapterPick pick;
    SearchAdapters(list, L"wireless", m_adapterMac, pick);
    // Second choice for adapters that are described by the standard only: "802.11n USB Adapter"
    // lacks "wireless" and is found here. A pass without a match leaves the result of the first in
    // pick.
    if (pick.ip.empty() || pick.ip == L"0.0.0.0") SearchAdapters(list, L"802", nullptr, pick);
    // Kept for CollectArpAddresses, which accepts only neighbours on this adapter. It is stored
    // even if no address was found, and is 0 when no adapter matched.
    m_adapterIndex = pick.index;
    ip = pick.ip;
    dhcpServer = pick.dhcpServer;

    TraceInfo(L"Local IP Address in ObtainLocalIPAddress:%s\n", ip.c_str());
    return IsAddress(ip);
}

bool CMSFTWifiIntf::ObtainLocalAdapterDetails(LocalAdapterAddress& details)
{
    std::wstring ip, dhcpServer;
    // The function returns true in either case; a caller recognises a missing address by the text
    // 0.0.0.0.
    if (!ObtainLocalIPAddress(ip, dhcpServer)) ip = L"0.0.0.0";
    std::memcpy(details.mac, m_adapterMac, sizeof details.mac);
    wcsncpy_s(details.dhcpServer, dhcpServer.c_str(), _TRUNCATE);
    wcsncpy_s(details.ip, ip.c_str(), _TRUNCATE);
    return true;
}

bool CMSFTWifiIntf::CollectArpAddresses(const BYTE* deviceMac, std::vector<std::wstring>& addresses)
{
    // Has to run first for its side effect: it sets the m_adapterIndex that the rows are filtered
    // by. If it fails, addresses is not touched.
    std::wstring ip, dhcpServer;
    if (!ObtainLocalIPAddress(ip, dhcpServer)) return false;
    addresses.clear();

    std::vector<BYTE> buffer(sizeof(MIB_IPNETTABLE));
    ULONG size = (ULONG)buffer.size();
    DWORD rc;
    // The table can grow between two calls, so this repeats with the size last reported until it
    // fits. TRUE sorts the rows by address, which gives the candidates a fixed order.
    while ((rc = GetIpNetTable(reinterpret_cast<MIB_IPNETTABLE*>(buffer.data()), &size, TRUE)) ==
           ERROR_INSUFFICIENT_BUFFER)
        buffer.resize(size);
    if (rc != NO_ERROR) return false;

    WinsockSession winsock;
    const auto* table = reinterpret_cast<const MIB_IPNETTABLE*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPNETROW& row = table->table[i];
        // Static rows are set by hand and other adapters are not the Wi-Fi Direct link:
        // neither can be the peer.
        if (row.dwType != MIB_IPNET_TYPE_DYNAMIC || row.dwIndex != m_adapterIndex) continue;
        in_addr address;
        // The row holds the address in network byte order already, so it must not be swapped.
        address.s_addr = row.dwAddr;
        wchar_t text[INET_ADDRSTRLEN] = {};
        if (!InetNtopW(AF_INET, &address, text, INET_ADDRSTRLEN)) continue;
        addresses.push_back(text);
        TraceInfo(L"Remote IP Address added to found list: %s\n", text);
    }
    return !addresses.empty();
}

bool CMSFTWifiIntf::ObtainRemoteIPAddress(const BYTE* deviceMac, const std::wstring& deviceName, std::wstring& ip,
                                          int peerCount, bool severalConnected, bool useIp)
{
    // Must live until the end of the function, as the name look-ups below need Winsock.
    WinsockSession winsock;
    ip.clear();
    std::vector<std::wstring> arp;
    // An empty device name finds nothing: it would be contained in every host name and so match
    // any peer.
    if (!deviceName.empty() && CollectArpAddresses(deviceMac, arp)) {
        TraceInfo(L"Name of device to find IP Address: %s\n", deviceName.c_str());
        const std::wstring name = Lower(deviceName);
        // One neighbour is taken without asking for names if it cannot be confused with another
        // peer: there is one peer, or there are two or more but not several connected. Otherwise
        // the names are tried in turn, first from address to name, then, with useIp, from name to
        // address.
        if (arp.size() == 1 && (peerCount == 1 || (peerCount >= 2 && !severalConnected))) ip = arp[0];
        if (ip.empty()) PickByReverseName(arp, name, useIp, ip);
        if (ip.empty() && useIp) PickByForwardName(arp, deviceName, ip);
        // A single candidate is the peer; among several, a guess could send files to the
        // wrong device.
        if (ip.empty() && arp.size() == 1) {
            // Reached when no name confirmed the single neighbour, for example with three peers,
            // several of them connected. With two or more neighbours the address stays empty and
            // the call fails.
            ip = arp[0];
            TraceError(L"Lumbra DHCP failed to allocate correct IP Address logic: %d,%s\n", (int)arp.size(), ip.c_str());
        } else if (ip.empty()) {
            TraceError(L"ObtainRemoteIPAddress: no address of the %d found is known as %s\n", (int)arp.size(),
                       deviceName.c_str());
        }
    }
    if (IsAddress(ip)) return true;
    // The index stays set only after success, so it does not point to an adapter without a known
    // peer.
    m_adapterIndex = 0;
    return false;
}

// A peer whose reverse name contains the device name, or is contained in it. With a
// single candidate, one that has a different name is taken too.
bool CMSFTWifiIntf::PickByReverseName(const std::vector<std::wstring>& arp, const std::wstring& name, bool useIp,
                                      std::wstring& ip)
{
    std::vector<std::wstring> unresolved;
    for (const std::wstring& address : arp) {
        TraceInfo(L"Looping through Remote IP address in obtained list: %s\n", address.c_str());
        std::wstring host;
        // Addresses without a name are passed over and do not enter unresolved, which holds only
        // those that have a different name.
        if (!ReverseName(address, host)) continue;
        host = Lower(host);
        TraceInfo(L"Device Name obtained for IP Address: %s,%s\n", host.c_str(), address.c_str());
        // Works in both directions, as either side may be longer: "desk7" is found in the host
        // "desk7.lan", and the host "desk7" is found in the device name "desk7-office". Both sides
        // must be in lower case, and name must not be empty. The first match in table order wins.
        if (host.find(name) != std::wstring::npos || name.find(host) != std::wstring::npos) {
            ip = address;
            TraceInfo(useIp ? L"Remote IP Address of device in UseIP logic: %s,%s\n"
                            : L"Remote IP Address of device: %s,%s\n",
                      address.c_str(), name.c_str());
            return true;
        }
        if (!useIp) continue;
        if (arp.size() == 1 && host == address) {
            ip = address;
            return true;
        }
        unresolved.push_back(address);
    }
    if (useIp && arp.size() == 1 && unresolved.size() == 1) {
        TraceInfo(L"Entering Unresolved IP Address logic for machine:%s\n", name.c_str());
        ip = unresolved[0];
        return true;
    }
    return false;
}

// The name may choose among the ARP candidates, never add to them: a resolver answer
// from elsewhere (hosts file, DNS of another network) is not the Wi-Fi Direct peer.
bool CMSFTWifiIntf::PickByForwardName(const std::vector<std::wstring>& arp, const std::wstring& name,
                                      std::wstring& ip)
{
    TraceInfo(L"Entering GetAddrInfoW logic for machine:%s\n", name.c_str());
    const std::vector<std::wstring> resolved = ForwardAddresses(name);
    for (const std::wstring& address : arp) {
        // Compares texts, which works because both sides are plain dotted addresses. If several
        // candidates were resolved, the first in the order of arp is taken.
        if (std::find(resolved.begin(), resolved.end(), address) == resolved.end()) continue;
        ip = address;
        TraceInfo(L"Remote IP Address of device in GetAddrInfoW logic: %s,%s\n", address.c_str(), name.c_str());
        return true;
    }
    return false;
}

bool CMSFTWifiIntf::OpenWlanHandle()
{
    // An open handle is not opened again; later calls return the verdict of the first, including a
    // refused version.
    if (m_wlanHandle) return m_wlanReady;
    DWORD version = 0;
    if (WlanOpenHandle(WLAN_API_VERSION_2_0, nullptr, &version, &m_wlanHandle) != ERROR_SUCCESS) {
        // Keeps the handle null after a failure, so that the next call tries again and the
        // destructor closes nothing.
        m_wlanHandle = nullptr;
        return false;
    }
    // Judges the version that the service agreed to, which may be lower than the one asked for.
    m_wlanReady = WLAN_API_VERSION_MAJOR(version) >= 2;
    if (!m_wlanReady) TraceError(L"Incorrect WLAN version detected\n");
    return m_wlanReady;
}

bool CMSFTWifiIntf::QueryInterfaceState(const GUID& interfaceId, WLAN_INTERFACE_STATE& state)
{
    // OpenWlanHandle must have succeeded before. On every false return state is left unchanged.
    if (!m_wlanReady) return false;
    WLAN_INTERFACE_INFO_LIST* list = nullptr;
    if (WlanEnumInterfaces(m_wlanHandle, nullptr, &list) != ERROR_SUCCESS) return false;
    std::unique_ptr<WLAN_INTERFACE_INFO_LIST, decltype(&WlanFreeMemory)> holdList(list, WlanFreeMemory);
    // Only an interface that is in the current list is queried; one that has been removed ends
    // here with false.
    bool known = false;
    for (DWORD i = 0; i < list->dwNumberOfItems && !known; ++i)
        known = IsEqualGUID(list->InterfaceInfo[i].InterfaceGuid, interfaceId) != FALSE;
    if (!known) return false;

    DWORD size = 0;
    void* data = nullptr;
    WLAN_OPCODE_VALUE_TYPE type;
    if (WlanQueryInterface(m_wlanHandle, &interfaceId, wlan_intf_opcode_interface_state, nullptr, &size, &data,
                           &type) != ERROR_SUCCESS)
        return false;
    // The WLAN API allocated this buffer, so it has to go back through WlanFreeMemory, also when
    // the size test below fails.
    std::unique_ptr<void, decltype(&WlanFreeMemory)> holdData(data, WlanFreeMemory);
    // Guards the copy, which reads a whole state value from the buffer.
    if (size < sizeof state) return false;
    std::memcpy(&state, data, sizeof state);
    return true;
}
