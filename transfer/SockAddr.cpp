// IPv4 socket addresses and their text.
#include "SockAddr.h"

#include <ws2tcpip.h>

// Converts between dotted IPv4 text and socket addresses, with ports held in network byte order.
bool MakeIpv4Address(const std::wstring& text, u_short port, sockaddr_in& out)
{
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    // By now out has been overwritten, even when the result is false.
    return !text.empty() && InetPtonW(AF_INET, text.c_str(), &out.sin_addr) == 1;
}

std::wstring Ipv4Text(const sockaddr_in& address)
{
    // Zeroed, so a failed conversion yields empty text.
    wchar_t text[INET_ADDRSTRLEN] = {};
    InetNtopW(AF_INET, &address.sin_addr, text, INET_ADDRSTRLEN);
    return text;
}

bool SameIpv4Address(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_family == AF_INET && b.sin_family == AF_INET && a.sin_port == b.sin_port &&
           a.sin_addr.s_addr == b.sin_addr.s_addr;
}
