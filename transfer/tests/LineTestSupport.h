#pragma once
// Real loopback sockets for the line tests: a connected TCP pair, plain datagram sockets.
#include "SocketHandle.h"
#include <windows.h>

#include "WinsockSession.h"

#include <functional>
#include <string>

struct TcpPair {
    UniqueSocket ours;  // for the line
    UniqueSocket peer;  // the test's own end
};
bool MakeTcpPair(TcpPair& pair);

// A datagram socket bound to address:0.
UniqueSocket MakeUdpSocket(const char* address = "127.0.0.1");
sockaddr_in BoundAddressOf(SOCKET s);
bool SendDatagram(SOCKET s, const sockaddr_in& to, const void* bytes, int count);
// One datagram within the limit; -1 when none came.
int ReceiveDatagram(SOCKET s, void* buffer, int capacity, DWORD timeoutMs, sockaddr_in* from = nullptr);

// Polls the condition until it holds or the limit passes.
bool WaitUntil(const std::function<bool()>& condition, DWORD limitMs = 10000);
bool IsSet(HANDLE event);

std::wstring Wide(const std::string& text);
