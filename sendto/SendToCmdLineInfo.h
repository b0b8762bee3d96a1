// Mistrel's command line: the Install/Uninstall flags, the peer details and the file list.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class CSendToCmdLineInfo {
public:
    CSendToCmdLineInfo() = default;
    virtual ~CSendToCmdLineInfo() = default;

    // One argument, with its leading "/" or "-" already removed (flag set when one was there).
    virtual void ParseParam(const wchar_t* param, bool flag, bool last);

    // The peer details count as known only with an address and a port; no argument sets the port.
    bool PeerDetailsKnown() const { return !PeerAddress.empty() && PeerFtpPort != 0; }

    bool InstallFlag = false;
    bool UninstallFlag = false;
    std::wstring PeerAddress;
    std::wstring PeerMacText;
    WORD PeerFtpPort = 0;
    std::vector<std::wstring> SendFiles;
    std::wstring PeerDeviceName;

private:
    void ParseKey(const std::wstring& text);
    void ParseFlag(const std::wstring& text);
    void AddPath(const std::wstring& path);
    void AddListFile(const std::wstring& path);
};

// Hands each of argv[1..] to ParseParam in order, one leading "/" or "-" stripped, as the
// class library does for its command-line object.
void ParseCommandLine(CSendToCmdLineInfo& info, int argc, wchar_t** argv);

// The lines of a list file as "rt,ccs=UNICODE" reading with a 520-character buffer gives
// them: a byte-order mark selects UTF-8 or UTF-16LE, none means UTF-16LE; CR LF becomes LF;
// a line longer than 519 characters arrives in pieces; trailing CR and LF are removed.
std::vector<std::wstring> SplitListFileLines(const std::string& bytes);
