#pragma once
// What the receive drivers of the test bed share: lines for the script, the progress wizard
// found and driven by a command file, and whether port 21 is free again.
#include <winsock2.h>

#include "FTPConnWaitPage.h"
#include "FTPSrvrConnMgr.h"
#include "ReceiveRes.h"
#include "RecvTestSupport.h"
#include "RecvText.h"
#include "TobrinthIds.h"

#include <windows.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace receivedriver {

// One line for the script, in UTF-8 whatever the console's code page.
inline void Say(const wchar_t* format, const std::wstring& text = {})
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

inline BOOL CALLBACK FindProgressPage(HWND top, LPARAM param)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(top, &pid);
    if (pid != GetCurrentProcessId()) return TRUE;
    auto page = reinterpret_cast<HWND>(SendMessageW(top, PSM_GETCURRENTPAGEHWND, 0, 0));
    if (page && GetDlgItem(page, IDC_RX_LIST)) {
        *reinterpret_cast<HWND*>(param) = page;
        return FALSE;
    }
    return TRUE;
}

inline HWND ProgressPage()
{
    HWND found = nullptr;
    EnumWindows(FindProgressPage, reinterpret_cast<LPARAM>(&found));
    return found;
}

inline std::wstring ReadCommand(const std::wstring& file)
{
    std::wifstream in(file.c_str());
    std::wstring line;
    if (in) std::getline(in, line);
    return line;
}

inline std::wstring Cell(HWND page, int row, int column)
{
    wchar_t buffer[600] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 600;
    SendDlgItemMessageW(page, IDC_RX_LIST, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return buffer;
}

inline bool Visible(HWND page, int id)
{
    return (GetWindowLongW(GetDlgItem(page, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

inline bool Port21Free()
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

// The wait page's status text by name, for the script. Read in one message: the text may
// change between asking for its length and for the text.
inline std::wstring WaitStatusName()
{
    HWND page = PublishedWaitPage();
    if (!page) return L"gone";
    wchar_t buffer[1024] = {};
    SendDlgItemMessageW(page, IDC_WAIT_STATUS, WM_GETTEXT, _countof(buffer), reinterpret_cast<LPARAM>(buffer));
    std::wstring text = buffer;
    struct Known {
        UINT id;
        const wchar_t* name;
    };
    static const Known kKnown[] = {{IDS_RECEIVE_PREPARING, L"preparing"},
                                   {IDS_RECEIVE_WAITING, L"waiting"},
                                   {IDS_RECEIVE_NO_CONNECTION, L"no connection"}};
    for (auto& k : kKnown)
        if (text == Text(k.id)) return k.name;
    return L"'" + text + L"'";
}

// Says each change of the wait page's status text and whether the server listens.
class Watch {
public:
    void Look()
    {
        std::wstring status = WaitStatusName();
        if (status != m_status) Say(L"wait page %ls", m_status = status);
        bool listening = CFTPSrvrConnMgr::IsServerListening();
        if (listening && !m_listening) Say(L"listening");
        m_listening = listening;
    }
    bool Listening() const { return m_listening; }

private:
    std::wstring m_status;
    bool m_listening = false;
};

// Drives the receive from the listening server to its end as the command file says:
// "finish <folder>" and "cancel" on the progress wizard, "cancel-wait" on the wait wizard.
// Says the wizards, the listed rows and the failed view as they show.
inline void DriveUntilCommand(const std::wstring& commandFile, Watch& watch)
{
    HWND page = nullptr;
    std::set<std::wstring> rows;
    bool failedShown = false;
    for (;; Sleep(100)) {
        watch.Look();
        std::wstring command = ReadCommand(commandFile);
        if (command == L"cancel-wait") {
            if (HWND waitPage = PublishedWaitPage()) PropertySheet::PressButton(GetParent(waitPage), PSBTN_CANCEL);
            break;
        }
        if (!page && (page = ProgressPage()) != nullptr) {
            Say(L"progress wizard shown");
            if (PollUntil([] { return PublishedWaitPage() == nullptr; })) Say(L"wait wizard closed");
        }
        if (!page) continue;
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
    DeleteFileW(commandFile.c_str());
}

} // namespace receivedriver
