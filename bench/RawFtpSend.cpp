// Fewest-call FTP store loop: what the platform itself costs per file.
#include "RawFtpSend.h"

#include "SocketHandle.h"
#include <windows.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Stores files on an FTP server in passive mode over plain blocking sockets. RawFtpSend connects,
// logs in, switches to binary and then calls StoreOne for each file; the control connection is
// shared, while each file gets its own data connection. RawControl cuts the control stream into
// replies and keeps bytes that arrived beyond the current one. Replies carry no link to their
// command, so they must be read in the order the commands were sent.
class RawControl {
public:
    explicit RawControl(SOCKET s) : m_socket(s) {}
    // The code of the next whole reply (its last line: three digits and a blank), 0 on error.
    int Reply(std::string* text = nullptr)
    {
        for (;;) {
            size_t start = 0;
            for (size_t end; (end = m_buffer.find("\r\n", start)) != std::string::npos; start = end + 2) {
                // A continuation line has a dash in fourth place and is skipped. Example:
                // "230-Hello" then "230 Done" returns 230, from the second line.
                if (end - start >= 4 && m_buffer[start + 3] == ' ') {
                    if (text) *text = m_buffer.substr(start, end - start);
                    int code = atoi(m_buffer.c_str() + start);
                    // Drops the reply with its skipped lines but keeps what follows, which the
                    // next call parses before it calls recv.
                    m_buffer.erase(0, end + 2);
                    return code;
                }
            }
            char block[4096];
            int n = recv(m_socket, block, sizeof block, 0);
            if (n <= 0) return 0;
            m_buffer.append(block, (size_t)n);
        }
    }
    bool Send(const std::string& command)
    {
        std::string line = command + "\r\n";
        return send(m_socket, line.data(), (int)line.size(), 0) == (int)line.size();
    }
    // A failed send gives 0, like a failed read, so comparing with an expected code or class
    // covers both.
    int Ask(const std::string& command, std::string* text = nullptr) { return Send(command) ? Reply(text) : 0; }

private:
    SOCKET m_socket;
    std::string m_buffer;
};

bool StoreOne(RawControl& control, sockaddr_in server, const wchar_t* path, char* buffer, DWORD capacity)
{
    UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string pasv;
    if (!file || control.Ask("PASV", &pasv) != 227) return false;
    int h1, h2, h3, h4, p1, p2;
    size_t open = pasv.find('(');
    if (open == std::string::npos ||
        sscanf(pasv.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
        return false;
    // The port comes as two bytes: 19 and 137 give 19 * 256 + 137 = 5001. The reply's host numbers
    // are read but not used; the data connection goes to the control connection's address.
    server.sin_port = htons((u_short)(p1 * 256 + p2));
    UniqueSocket data(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (connect(data.Get(), (sockaddr*)&server, sizeof server) != 0) return false;
    LARGE_INTEGER size = {};
    GetFileSizeEx(file.Get(), &size);
    if (control.Ask("ALLO " + std::to_string(size.QuadPart)) / 100 != 2) return false;
    const wchar_t* slash = wcsrchr(path, L'\\');
    // One UTF-16 unit takes at most three bytes in UTF-8, hence the factor.
    char name[MAX_PATH * 3] = {};
    WideCharToMultiByte(CP_UTF8, 0, slash ? slash + 1 : path, -1, name, sizeof name, nullptr, nullptr);
    if (control.Ask(std::string("STOR ") + name) / 100 != 1) return false;
    // At the end of the file ReadFile succeeds with got 0, which ends the loop; an empty file
    // sends nothing.
    for (DWORD got; ReadFile(file.Get(), buffer, capacity, &got, nullptr) && got;)
        if (send(data.Get(), buffer, (int)got, 0) != (int)got) return false;
    // Closing the data connection marks the end of the file. It has to come before the last Reply,
    // or the server would go on waiting for data.
    shutdown(data.Get(), SD_SEND);
    data.Reset();
    return control.Reply() / 100 == 2;
}

} // namespace

int RawFtpSend(const wchar_t* host, const wchar_t* port, int count, wchar_t** files)
{
    sockaddr_in server = {};
    server.sin_family = AF_INET;
    server.sin_port = htons((u_short)_wtoi(port));
    InetPtonW(AF_INET, host, &server.sin_addr);
    UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    // Sends each short command at once instead of holding it back until earlier data is
    // acknowledged.
    BOOL noDelay = TRUE;
    setsockopt(s.Get(), IPPROTO_TCP, TCP_NODELAY, (const char*)&noDelay, sizeof noDelay);
    if (connect(s.Get(), (sockaddr*)&server, sizeof server) != 0) return 2;
    RawControl control(s.Get());
    // USER may answer 331 or 230, only a 5xx stops here; PASS must then give exactly 230.
    if (control.Reply() != 220 || control.Ask("USER anonymous") / 100 == 5 || control.Ask("PASS guestuser@") != 230 ||
        control.Ask("TYPE I") / 100 != 2)
        return 2;
    const DWORD capacity = 1 << 17;
    // One buffer of 131072 bytes serves all files, so no allocation of it falls into the timed
    // loop.
    auto buffer = std::make_unique<char[]>(capacity);
    int sent = 0;
    ULONGLONG start = GetTickCount64();
    for (int i = 0; i < count; ++i) sent += StoreOne(control, server, files[i], buffer.get(), capacity) ? 1 : 0;
    ULONGLONG spent = GetTickCount64() - start;
    wprintf(L"raw-ftp files=%d sent=%d seconds=%.2f\n", count, sent, (spent ? spent : 1) / 1000.0);
    return sent == count ? 0 : 1;
}
