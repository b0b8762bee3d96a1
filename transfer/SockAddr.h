#pragma once
// IPv4 socket addresses from and to the dotted text the system keeps.
#include <winsock2.h>

#include <string>

// False for text that is no IPv4 address ("0.0.0.0" is one; the callers refuse it).
bool MakeIpv4Address(const std::wstring& text, u_short port, sockaddr_in& out);
std::wstring Ipv4Text(const sockaddr_in& address);
bool SameIpv4Address(const sockaddr_in& a, const sockaddr_in& b); // address and port
