// The simulated adapter's settings from the environment, the registry or defaults.
#include "Config.h"
#include <iphlpapi.h>
#include <cwctype>
#include <vector>

namespace zrdsim {

static std::wstring Setting(const wchar_t* name)
{
    // The environment name is the prefix plus the setting in capitals, so "Port" is looked up as
    // ZRDPEERSIM_PORT; the registry value keeps the name as given.
    std::wstring env = L"ZRDPEERSIM_";
    for (const wchar_t* p = name; *p; ++p)
        env += static_cast<wchar_t>(towupper(*p));
    wchar_t buf[256];
    DWORD n = GetEnvironmentVariableW(env.c_str(), buf, 256);
    // 0 means the variable is unset or empty, and 256 or more is the length it would need. Both
    // fall through to the registry, so an overlong value is ignored and not cut.
    if (n > 0 && n < 256)
        return std::wstring(buf, n);
    DWORD size = sizeof(buf) - sizeof(wchar_t);
    DWORD type = 0;
    // The filter accepts string values only, so even the port must be stored as REG_SZ; a DWORD
    // value counts as not set.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\zrdpeersim", name, RRF_RT_REG_SZ, &type, buf, &size) ==
        ERROR_SUCCESS)
        return buf;
    return {};
}

// A plain decimal, else false.
static bool Number(const std::wstring& text, unsigned long* value)
{
    if (text.empty())
        return false;
    wchar_t* end = nullptr;
    unsigned long v = wcstoul(text.c_str(), &end, 10);
    if (!end || *end != 0)
        return false;
    *value = v;
    return true;
}

static bool ParseMac(const std::wstring& text, BYTE mac[6])
{
    unsigned v[6];
    wchar_t tail = 0;
    // Success is exactly six conversions. The separators, a colon or a hyphen, are matched but not
    // counted, and the last item catches trailing text: "02:5a:11:22:33:44x" gives seven and is
    // refused. The output stays untouched on failure.
    if (swscanf(text.c_str(), L"%2x%*1[:-]%2x%*1[:-]%2x%*1[:-]%2x%*1[:-]%2x%*1[:-]%2x%lc", &v[0], &v[1], &v[2], &v[3],
                &v[4], &v[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<BYTE>(v[i]);
    return true;
}

std::wstring MachineName()
{
    std::wstring m = Setting(L"Machine");
    // It names a pipe and a mutex: no backslashes.
    for (wchar_t& c : m)
        if (c == L'\\')
            c = L'_';
    if (!m.empty())
        return m;
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    // On success n is the length without the terminator.
    if (GetComputerNameW(buf, &n))
        return std::wstring(buf, n);
    return L"local";
}

std::wstring PipeNameFor(const std::wstring& machine)
{
    return L"\\\\.\\pipe\\zrdpeersim-" + machine;
}

bool OnPeerSubnet(const IN_ADDR& a)
{
    // The address is kept in network order, so the bytes come in the order in which the address is
    // written.
    const BYTE* b = reinterpret_cast<const BYTE*>(&a.s_addr);
    return b[0] == 192 && b[1] == 168 && b[2] == 49;
}

// The adapter on the peer subnet, if any: its address and hardware address.
static bool FindWireless(IN_ADDR* address, BYTE mac[6])
{
    ULONG size = 16 * 1024;
    std::vector<BYTE> buf(size);
    ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG rc = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    // The failed call has put the needed length into size, so the buffer grows to that and the
    // query is tried once more.
    if (rc == ERROR_BUFFER_OVERFLOW) {
        buf.resize(size);
        rc = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    }
    if (rc != NO_ERROR)
        return false;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET)
                continue;
            IN_ADDR in = reinterpret_cast<sockaddr_in*>(u->Address.lpSockaddr)->sin_addr;
            if (!OnPeerSubnet(in))
                continue;
            *address = in;
            // Without a six-byte hardware address the caller's zeros remain, which
            // LoadAdapterConfig reads as "no address". The first adapter that matches ends the
            // search.
            if (a->PhysicalAddressLength == 6)
                memcpy(mac, a->PhysicalAddress, 6);
            return true;
        }
    }
    return false;
}

AdapterConfig LoadAdapterConfig()
{
    AdapterConfig c;
    c.machine = MachineName();

    BYTE wirelessMac[6] = {};
    c.haveWireless = FindWireless(&c.wirelessAddress, wirelessMac);

    if (!ParseMac(Setting(L"InterfaceMac"), c.interfaceMac)) {
        if (c.haveWireless && (wirelessMac[0] | wirelessMac[1] | wirelessMac[2] | wirelessMac[3] | wirelessMac[4] |
                               wirelessMac[5])) {
            memcpy(c.interfaceMac, wirelessMac, 6);
        } else {
            // A stable locally administered address from the machine name.
            DWORD h = 2166136261u;
            for (wchar_t ch : c.machine)
                h = (h ^ static_cast<DWORD>(towlower(ch))) * 16777619u;
            BYTE def[6] = {0x02, 0x5a, BYTE(h >> 24), BYTE(h >> 16), BYTE(h >> 8), BYTE(h)};
            memcpy(c.interfaceMac, def, 6);
        }
    }
    if (!ParseMac(Setting(L"DeviceMac"), c.deviceMac)) {
        memcpy(c.deviceMac, c.interfaceMac, 6);
        c.deviceMac[0] ^= 0x02; // device address differs from the interface address
    }

    std::wstring guid = Setting(L"InterfaceGuid");
    if (guid.empty() || CLSIDFromString(guid.c_str(), &c.interfaceGuid) != NOERROR) {
        c.interfaceGuid = {0x5a1d0000, 0x0000, 0x4000, {0x80, 0x00}};
        memcpy(c.interfaceGuid.Data4 + 2, c.interfaceMac, 6);
    }

    c.deviceName = Setting(L"DeviceName");
    if (c.deviceName.empty())
        c.deviceName = c.machine;
    if (c.deviceName.size() > 32)
        c.deviceName.resize(32);

    unsigned long v = 0;
    if (Number(Setting(L"CallLog"), &v))
        c.callLogLimit = v;
    c.udpPort = DefaultUdpPort;
    if (Number(Setting(L"Port"), &v) && v <= 65535)
        c.udpPort = v;
    return c;
}

} // namespace zrdsim
