// Loopback socket helpers of the line tests.
#include "LineTestSupport.h"

#include <ws2tcpip.h>

// Makes real loopback sockets for the tests and waits on them with a time limit. Both factories
// bind to port 0, so the system picks a free port, which getsockname then reads back: MakeTcpPair
// connects to its own listener there, and BoundAddressOf gives it to a caller that wants to send
// to the socket. Winsock must be started before the socket functions run.
bool MakeTcpPair(TcpPair& pair)
{
    UniqueSocket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (bind(listener.Get(), (sockaddr*)&address, sizeof address) != 0 || listen(listener.Get(), 1) != 0 ||
        getsockname(listener.Get(), (sockaddr*)&address, &size) != 0)
        return false;
    pair.peer.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    // The listen backlog completes this connect before accept is called, so one thread can make
    // both ends.
    if (connect(pair.peer.Get(), (sockaddr*)&address, sizeof address) != 0) return false;
    pair.ours.Reset(accept(listener.Get(), nullptr, nullptr));
    return (bool)pair.ours;
}

UniqueSocket MakeUdpSocket(const char* text)
{
    UniqueSocket s(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    if (bind(s.Get(), (sockaddr*)&address, sizeof address) != 0) s.Reset();
    return s;
}

sockaddr_in BoundAddressOf(SOCKET s)
{
    sockaddr_in address = {};
    int size = sizeof address;
    getsockname(s, (sockaddr*)&address, &size);
    return address;
}

bool SendDatagram(SOCKET s, const sockaddr_in& to, const void* bytes, int count)
{
    return sendto(s, (const char*)bytes, count, 0, (const sockaddr*)&to, sizeof to) == count;
}

int ReceiveDatagram(SOCKET s, void* buffer, int capacity, DWORD timeoutMs, sockaddr_in* from)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
    timeval limit = {(long)(timeoutMs / 1000), (long)(timeoutMs % 1000) * 1000};
    if (select(0, &readable, nullptr, nullptr, &limit) != 1) return -1;
    sockaddr_in sender = {};
    int size = sizeof sender;
    int n = recvfrom(s, (char*)buffer, capacity, 0, (sockaddr*)&sender, &size);
    if (from) *from = sender;
    return n;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD limitMs)
{
    ULONGLONG start = GetTickCount64();
    // The condition is tested before the clock, so it runs at least once even with a limit of 0.
    while (!condition()) {
        if (GetTickCount64() - start > limitMs) return false;
        Sleep(5);
    }
    return true;
}

bool IsSet(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

std::wstring Wide(const std::string& text)
{
    // Widens char by char without a code page, so the text must be ASCII.
    return std::wstring(text.begin(), text.end());
}
