// Runs the whole receive process in this machine as the tray would start it: the wait wizard,
// the controller, the server and the progress wizard; a command file of the test script ends it.
// usage: ReceiveRun.exe PEER_ADDRESS COMMAND_FILE [ROUNDS]
//   COMMAND_FILE holds "finish <folder>", "cancel" (progress wizard) or "cancel-wait".
#include <winsock2.h> // before <windows.h>, which the headers below include
#include "FTPConnWaitThrd.h"
#include "FTPServerMain.h"
#include "ReceiveDriver.h"
#include "WinsockSession.h"

#include <string>

using namespace receivedriver;

namespace {

bool Ended(const CFTPServerMain& receive)
{
    return WaitForSingleObject(receive.DoneEvent(), 0) == WAIT_OBJECT_0;
}

// One receive process from the tray's start to its end; 0 when it ran as the command asked.
int OneRound(const std::wstring& peer, const std::wstring& commandFile)
{
    UniqueHandle connected(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    CFTPServerMain::Links links;
    links.connectedEvent = connected.Get();
    links.peers = [peer](const std::wstring& address, std::wstring& name) {
        if (address != peer) return false;
        name = L"Machine A";
        return true;
    };
    CFTPServerMain receive(nullptr, links);
    PublishWaitPage(nullptr);
    CFTPConnWaitThrd wait(receive.StopEvent(), static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), nullptr);
    wait.Create();
    wait.Resume();
    if (!PollUntil([] { return PublishedWaitPage() != nullptr; }, 60000)) return Say(L"no wait wizard"), 1;
    PostMessageW(PublishedWaitPage(), WM_RECV_WAITING, 0, 0);
    Say(L"wait wizard shown");
    if (!receive.StartFTPRecvProcess()) return Say(L"no controller"), 1;
    Watch watch;
    PollUntil([&] {
        watch.Look();
        return watch.Listening() || Ended(receive);
    }, 20000);
    if (!watch.Listening()) {
        // The wait page must say so, not wait for a sender that cannot come; the user closes it.
        Say(L"the server did not start");
        PollUntil([&] {
            watch.Look();
            return WaitStatusName() == L"no connection";
        });
        if (Ended(receive)) Say(L"the receive process ended");
        if (HWND waitPage = PublishedWaitPage()) PropertySheet::PressButton(GetParent(waitPage), PSBTN_CANCEL);
    } else {
        DriveUntilCommand(commandFile, watch);
    }
    if (WaitForSingleObject(receive.DoneEvent(), 60000) != WAIT_OBJECT_0) return Say(L"the receive did not end"), 1;
    Say(L"done");
    receive.Stop();
    if (!wait.Stop(10000)) Say(L"the wait wizard did not end");
    Say(Port21Free() ? L"port 21 free" : L"port 21 taken");
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        fwprintf(stderr, L"usage: ReceiveRun PEER_ADDRESS COMMAND_FILE [ROUNDS]\n");
        return 2;
    }
    WinsockSession winsock;
    int rounds = argc > 3 ? _wtoi(argv[3]) : 1;
    for (int round = 1; round <= rounds; ++round) {
        Say(L"round %ls", std::to_wstring(round));
        if (OneRound(argv[1], argv[2]) != 0) return 1;
    }
    return 0;
}
