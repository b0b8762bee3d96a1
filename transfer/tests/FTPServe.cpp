// Runs the receive server on this machine's Wi-Fi Direct address for standard clients of
// another machine: one connected peer, a receive folder, a line per file outcome on stdout.
// usage: FTPServe.exe FOLDER PEER_ADDRESS STOP_FILE
#include "FTPSrvrConnMgr.h"
#include "WinsockSession.h"

#include <cstdio>
#include <cwchar>

namespace {

class PrintingSink : public IRecvProgressSink {
public:
    void UpdateProgress(const std::wstring& name, DWORD percent, uint64_t bytes, DWORD) override
    {
        if (percent == 100 && bytes == 0) Print(L"complete", name);
    }
    void MarkFileFailed(const std::wstring& name) override { Print(L"failed", name); }

private:
    static void Print(const wchar_t* what, const std::wstring& name)
    {
        wprintf(L"serve: %ls %ls\n", what, name.c_str());
        fflush(stdout);
    }
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        fwprintf(stderr, L"usage: FTPServe FOLDER PEER_ADDRESS STOP_FILE\n");
        return 2;
    }
    WinsockSession winsock;
    std::wstring folder = argv[1], peer = argv[2];
    if (folder.back() != L'\\') folder += L'\\';
    CreateDirectoryW(folder.c_str(), nullptr);
    PrintingSink sink;
    CFTPSrvrConnMgr server([peer](const std::wstring& address, std::wstring& name) {
        if (address != peer) return false;
        name = L"Machine A";
        return true;
    });
    server.SetReceiveFolder(folder);
    server.AttachRecvPage(&sink);
    if (!server.StartServer()) {
        wprintf(L"serve: the server did not start\n");
        return 1;
    }
    wprintf(L"serve: listening, data port %u\n", server.DataPort());
    fflush(stdout);
    // A helper of the test scripts: they end it by making the stop file.
    while (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES) Sleep(100);
    server.StopServer();
    wprintf(L"serve: stopped\n");
    return 0;
}
