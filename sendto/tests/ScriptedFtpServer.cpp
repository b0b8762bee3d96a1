// The tests' scripted FTP server: one control connection, passive data, stored bytes kept.
#include "ScriptedFtpServer.h"

#include <ws2tcpip.h>

#include <process.h>

namespace {

// The zeroed address leaves the port at 0, so the system picks a free one and getsockname reads it
// back. On failure the result is an empty socket and port keeps its old value.
UniqueSocket ListenLoopback(u_short& port)
{
    UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (!s || bind(s.Get(), (sockaddr*)&address, sizeof address) != 0 || listen(s.Get(), 4) != 0 ||
        getsockname(s.Get(), (sockaddr*)&address, &size) != 0)
        return UniqueSocket();
    port = ntohs(address.sin_port);
    return s;
}

// send may take only part of the text, so the loop goes on from the first unsent byte. Empty text
// sends nothing and still counts as success.
bool SendText(SOCKET s, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        int n = send(s, text.data() + done, (int)(text.size() - done), 0);
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

} // namespace

ScriptedFtpServer::ScriptedFtpServer() = default;

ScriptedFtpServer::~ScriptedFtpServer()
{
    // The listeners go before the wait: a thread still blocked in accept would otherwise hold Join
    // for its whole limit.
    m_listener.Reset();
    m_passive.Reset();
    Join(20000);
}

u_short ScriptedFtpServer::Start()
{
    u_short port = 0;
    // Listening starts before the thread does, so a client may connect as soon as it has the port;
    // the backlog holds it until accept.
    m_listener = ListenLoopback(port);
    if (!m_listener) return 0;
    m_thread.Reset((HANDLE)_beginthreadex(nullptr, 0, Run, this, 0, nullptr));
    return m_thread ? port : 0;
}

void ScriptedFtpServer::Join(DWORD limitMs)
{
    if (m_thread) WaitForSingleObject(m_thread.Get(), limitMs);
}

unsigned __stdcall ScriptedFtpServer::Run(void* self)
{
    auto* server = static_cast<ScriptedFtpServer*>(self);
    UniqueSocket control(accept(server->m_listener.Get(), nullptr, nullptr));
    if (control) server->Serve(control);
    return 0;
}

void ScriptedFtpServer::Serve(UniqueSocket& control)
{
    if (!greeting.empty() && !SendText(control.Get(), greeting)) return;
    if (closeAfterGreeting) return;
    std::string pending;
    char block[4096];
    for (int n; (n = recv(control.Get(), block, sizeof block, 0)) > 0;) {
        pending.append(block, (size_t)n);
        for (size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            commands.push_back(line);
            if (!Answer(control, line)) return;
        }
    }
}

// A word's first reply wins, then its scripted reply, then the built-in PASV and STOR or a
// default, and 502 for the rest. False ends the session.
bool ScriptedFtpServer::Answer(UniqueSocket& socket, const std::string& line)
{
    SOCKET control = socket.Get();
    std::string word = line.substr(0, line.find(' '));
    auto scripted = replies.find(word);
    auto delay = delays.find(word);
    if (delay != delays.end()) {
        Sleep(delay->second);
        delays.erase(delay); // once
    }
    auto first = firstReplies.find(word);
    if (first != firstReplies.end()) {
        // Copied out because the erase destroys the stored string.
        std::string once = first->second;
        firstReplies.erase(first);
        return SendText(control, once);
    }
    if (word == "PASV" && scripted == replies.end()) {
        u_short port = 0;
        m_passive = ListenLoopback(port);
        if (dropControlInStore != Drop::None) {
            // A small fixed window: the client's sends soon wait for the slow reader.
            int bytes = 65536;
            setsockopt(m_passive.Get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
        }
        // The port goes out as its high and low byte: 50000 becomes 195,80, since 195 * 256 + 80 =
        // 50000.
        return SendText(control, "227 Entering Passive Mode (" + passiveAddress + "," + std::to_string(port >> 8) +
                                     "," + std::to_string(port & 255) + ").\r\n");
    }
    if (word == "STOR" && scripted == replies.end()) return Store(socket, line.size() > 5 ? line.substr(5) : "");
    static const std::map<std::string, std::string> defaults = {
        {"USER", "331 Send the password.\r\n"}, {"PASS", "230 Logged in.\r\n"},
        {"TYPE", "200 Type set to I.\r\n"},     {"ALLO", "202 No storage needed.\r\n"}};
    if (scripted != replies.end()) return SendText(control, scripted->second);
    auto reply = defaults.find(word);
    return SendText(control, reply != defaults.end() ? reply->second : "502 Not implemented.\r\n");
}

bool ScriptedFtpServer::Store(UniqueSocket& control, const std::string& name)
{
    if (!SendText(control.Get(), "150 Opening data connection.\r\n")) return false;
    UniqueSocket data(accept(m_passive.Get(), nullptr, nullptr));
    if (dropControlInStore != Drop::None) {
        if (dropControlInStore == Drop::Reset) {
            // Linger on with zero seconds makes the close send a reset instead of an orderly end.
            linger hard = {1, 0};
            setsockopt(control.Get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
            control.Reset();
        } else {
            // Only the sending half ends: the client reads an end of stream while this socket
            // stays open.
            shutdown(control.Get(), SD_SEND);
        }
        ReadAfterDrop(data.Get());
        return false;
    }
    std::string bytes;
    char block[16384];
    // The client marks the end of the file by closing the data connection, so the final reply can
    // only follow this loop.
    for (int n; data && (n = recv(data.Get(), block, sizeof block, 0)) > 0;) bytes.append(block, (size_t)n);
    stored[name] = bytes;
    return finalReply.empty() || SendText(control.Get(), finalReply);
}

// Slower than any sender: a client that ignores the control connection's end sends it all.
void ScriptedFtpServer::ReadAfterDrop(SOCKET data)
{
    char block[16384];
    // The pause after each block of at most 16384 bytes keeps the rate to roughly 1.6 MB a second.
    for (int n; data != INVALID_SOCKET && (n = recv(data, block, sizeof block, 0)) > 0; Sleep(10))
        droppedStoreBytes += (size_t)n;
}
