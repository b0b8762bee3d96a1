#pragma once
// Winsock started for the lifetime of an object.
#include <winsock2.h>

// Winsock for the lifetime of the object. Windows refuses every socket and resolver call
// before WSAStartup; the count is per process, so nested sessions are harmless.
class WinsockSession {
public:
    WinsockSession()
    {
        WSADATA data;
        m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockSession()
    {
        if (m_started) WSACleanup();
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;

    bool Started() const { return m_started; }

private:
    bool m_started = false;
};
