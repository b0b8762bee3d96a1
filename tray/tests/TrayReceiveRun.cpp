// Runs receive processes through the tray worker's receive branch, one right after the other as
// a user asks for them, each ended by the test script's command file.
// usage: TrayReceiveRun.exe PEER_ADDRESS COMMAND_FILE ROUNDS
#include "../../transfer/tests/ReceiveDriver.h"
#include "TrayFileReceive.h"
#include "WinsockSession.h"

#include <string>
#include <thread>

using namespace receivedriver;

namespace {

CFTPServerMain::Links PeerLinks(HANDLE connected, const std::wstring& peer)
{
    CFTPServerMain::Links links;
    links.connectedEvent = connected;
    links.peers = [peer](const std::wstring& address, std::wstring& name) {
        if (address != peer) return false;
        name = L"Machine A";
        return true;
    };
    return links;
}

// One receive as command 106 starts it, from the worker's start to the end of its process.
bool OneRound(CTrayFileReceive& receive, WizardPageContext& context, HANDLE quit, const std::wstring& commandFile)
{
    // The worker returns once the process runs; until then it may wait for the receive's turn.
    std::thread worker([&] { receive.StartFileReceive(context, quit); });
    Watch watch;
    bool listening = PollUntil([&] {
        watch.Look();
        return watch.Listening();
    }, 120000);
    worker.join();
    if (!listening) return Say(L"the server did not start"), false;
    DriveUntilCommand(commandFile, watch);
    if (!PollUntil([] { return !CFTPSrvrConnMgr::IsServerListening() && !ProgressPage(); }, 60000))
        return Say(L"the receive did not end"), false;
    Say(L"done");
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        fwprintf(stderr, L"usage: TrayReceiveRun PEER_ADDRESS COMMAND_FILE ROUNDS\n");
        return 2;
    }
    WinsockSession winsock;
    UniqueHandle connected(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    UniqueHandle quit(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::wstring peer = argv[1];
    CTrayFileReceive receive([&] { return PeerLinks(connected.Get(), peer); });
    WizardPageContext context;
    context.BackgroundBrush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    int rounds = _wtoi(argv[3]);
    for (int round = 1; round <= rounds; ++round) {
        Say(L"round %ls", std::to_wstring(round));
        if (!OneRound(receive, context, quit.Get(), argv[2])) return 1;
    }
    receive.StopFileReceive();
    Say(Port21Free() ? L"port 21 free" : L"port 21 taken");
    return 0;
}
