// Runs the whole receive process in this machine as the tray would start it: the wait wizard,
// the controller, the server and the progress wizard; a command file of the test script ends it.
// usage: ReceiveRun.exe PEER_ADDRESS COMMAND_FILE [ROUNDS]
//   COMMAND_FILE holds "finish <folder>", "cancel" (progress wizard) or "cancel-wait".
#include "FTPConnWaitPage.h"
#include "FTPConnWaitThrd.h"
#include "FTPServerMain.h"
#include "ReceiveRes.h"
#include "RecvText.h"
#include "WinsockSession.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// One line for the script, in UTF-8 whatever the console's code page.
void Say(const wchar_t* format, const std::wstring& text = {})
{
    wchar_t line[2048];
    _snwprintf_s(line, _countof(line), _TRUNCATE, format, text.c_str());
    std::wstring all = L"receive: " + std::wstring(line) + L"\n";
    int size = WideCharToMultiByte(CP_UTF8, 0, all.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, all.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    fflush(stdout);
}

template <typename F> bool WaitFor(F done, DWORD ms = 60000)
{
    ULONGLONG end = GetTickCount64() + ms;
    while (!done()) {
        if (GetTickCount64() > end) return false;
        Sleep(50);
    }
    return true;
}

struct Found {
    HWND page = nullptr;
};

BOOL CALLBACK FindProgressPage(HWND top, LPARAM param)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(top, &pid);
    if (pid != GetCurrentProcessId()) return TRUE;
    auto page = reinterpret_cast<HWND>(SendMessageW(top, PSM_GETCURRENTPAGEHWND, 0, 0));
    if (page && GetDlgItem(page, IDC_RX_LIST)) {
        reinterpret_cast<Found*>(param)->page = page;
        return FALSE;
    }
    return TRUE;
}

HWND ProgressPage()
{
    Found found;
    EnumWindows(FindProgressPage, reinterpret_cast<LPARAM>(&found));
    return found.page;
}

std::wstring ReadCommand(const std::wstring& file)
{
    std::wifstream in(file.c_str());
    std::wstring line;
    if (in) std::getline(in, line);
    return line;
}

std::wstring Cell(HWND page, int row, int column)
{
    wchar_t buffer[600] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 600;
    SendDlgItemMessageW(page, IDC_RX_LIST, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return buffer;
}

bool Visible(HWND page, int id)
{
    return (GetWindowLongW(GetDlgItem(page, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

bool Port21Free()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(21);
    inet_pton(AF_INET, "192.168.49.2", &a.sin_addr);
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
    bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    closesocket(s);
    return free;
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
    if (!WaitFor([] { return PublishedWaitPage() != nullptr; })) return Say(L"no wait wizard"), 1;
    PostMessageW(PublishedWaitPage(), WM_RECV_WAITING, 0, 0);
    Say(L"wait wizard shown");
    if (!receive.StartFTPRecvProcess()) return Say(L"no controller"), 1;
    if (!WaitFor([] { return CFTPSrvrConnMgr::IsServerListening(); }, 20000)) {
        std::wstring address;
        LookupWifiDirectAddress(address);
        Say(L"the server did not start; local address %ls", address);
        if (HWND waitPage = PublishedWaitPage()) Say(L"wait page says %ls", ControlText(waitPage, IDC_WAIT_STATUS));
        return 1;
    }
    Say(L"listening");

    HWND page = nullptr;
    std::set<std::wstring> rows;
    bool failedShown = false;
    for (;;) {
        std::wstring command = ReadCommand(commandFile);
        if (command == L"cancel-wait") {
            HWND waitPage = PublishedWaitPage();
            if (waitPage) PropertySheet::PressButton(GetParent(waitPage), PSBTN_CANCEL);
            break;
        }
        if (!page && (page = ProgressPage()) != nullptr) {
            Say(L"progress wizard shown");
            if (WaitFor([] { return PublishedWaitPage() == nullptr; }, 10000)) Say(L"wait wizard closed");
        }
        if (page) {
            int count = static_cast<int>(SendDlgItemMessageW(page, IDC_RX_LIST, LVM_GETITEMCOUNT, 0, 0));
            for (int i = 0; i < count; ++i) {
                std::wstring row = Cell(page, i, 0) + L" | " + Cell(page, i, 1);
                if (rows.insert(row).second) Say(L"row %ls", row);
            }
            if (!failedShown && Visible(page, IDC_RX_FAILED)) {
                failedShown = true;
                Say(L"failed view %ls", ControlText(page, IDC_RX_FAILED));
            }
            if (command.rfind(L"finish ", 0) == 0) {
                std::wstring folder = command.substr(7);
                SendDlgItemMessageW(page, IDC_RX_FOLDER, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
                PropertySheet::PressButton(GetParent(page), PSBTN_FINISH);
                break;
            }
            if (command == L"cancel") {
                PropertySheet::PressButton(GetParent(page), PSBTN_CANCEL);
                break;
            }
        }
        Sleep(100);
    }
    DeleteFileW(commandFile.c_str());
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
