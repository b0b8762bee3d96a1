// A small FTP server of the tests' own on loopback, for replies no standard server gives.
#pragma once
#include "SocketHandle.h"
#include <windows.h>

#include "Handle.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class ScriptedFtpServer {
public:
    ScriptedFtpServer();
    ~ScriptedFtpServer();

    // Listens on 127.0.0.1; the port, 0 on failure.
    u_short Start();
    // Waits until the client has closed the control connection (or the limit passed).
    void Join(DWORD limitMs = 20000);

    // Set before Start. Replies are raw bytes, line ends included; "" says nothing.
    std::string greeting = "220 scripted ready\r\n";
    std::map<std::string, std::string> replies; // by command word; STOR is the preliminary
    std::map<std::string, std::string> firstReplies; // the first reply to a word, then the usual
    std::map<std::string, DWORD> delays;        // a slow server: ms before the first reply to a word
    std::string finalReply = "226 Transfer complete.\r\n";
    std::string passiveAddress = "127,0,0,1"; // what the 227 reply names
    bool closeAfterGreeting = false;
    // A receiver that goes mid-file: after STOR's 150 the control connection is closed or
    // reset, while the data connection is still read, slowly, until the client ends it.
    enum class Drop { None, Close, Reset } dropControlInStore = Drop::None;

    // Read after Join.
    std::vector<std::string> commands;
    std::map<std::string, std::string> stored;
    size_t droppedStoreBytes = 0; // what a store with the control connection gone received

private:
    static unsigned __stdcall Run(void* self);
    void Serve(UniqueSocket& control);
    bool Answer(UniqueSocket& control, const std::string& line);
    bool Store(UniqueSocket& control, const std::string& name);
    void ReadAfterDrop(SOCKET data);

    UniqueSocket m_listener;
    UniqueSocket m_passive;
    UniqueHandle m_thread;
};
