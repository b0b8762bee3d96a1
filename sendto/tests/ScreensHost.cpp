// Shows one page of Mistrel's send wizard or its chooser, with a fake tray and a scripted
// client, until the page is closed: the screenshots script photographs it.
#include "FakeTray.h"
#include "LinkCtrl.h"
#include "MistrelRes.h"
#include "Poll.h"
#include "PropertySheet.h"
#include "ResourceHandle.h"
#include "ScriptClient.h"
#include "PageTexts.h"
#include "SendWizard.h"
#include "TobrinthIds.h"

#include <algorithm>

#include <cstdio>

using namespace faketray;
using namespace scriptclient;

int wmain(int argc, wchar_t** argv)
{
    std::wstring page = argc > 1 ? argv[1] : L"";
    const wchar_t* const pages[] = {L"chooser", L"wait", L"progress", L"between", L"result", L"failed"};
    if (std::find_if(std::begin(pages), std::end(pages), [&](const wchar_t* p) { return page == p; }) == std::end(pages)) {
        fwprintf(stderr, L"usage: sendto_screens_host chooser|wait|progress|between|result|failed\n");
        return 2;
    }
    SetInstanceHandle(GetModuleHandleW(nullptr));
    LinkCtrl::RegisterClass();

    std::wstring pipe = UniquePipeName();
    FakeTray tray(pipe);
    tray.ports = {{L"192.168.137.2", L"21"}, {L"192.168.137.3", L"21"}};
    tray.listAnswer = StatusAnswer(page == L"chooser" ? 1 : 0, page == L"chooser" ? kDeviceA + L";" + kDeviceB : L"");
    tray.addAnswer = StatusAnswer(1, kDeviceA);

    CSendToCmdLineInfo details;
    for (const wchar_t* f : {L"C:\\Photos\\Holiday.jpg", L"C:\\Documents\\Report.pdf", L"C:\\Music\\Song.mp3"})
        details.SendFiles.push_back(f);
    ScriptClient client;
    client.fileSize = 734003;
    UniqueHandle never(CreateManualResetEvent());
    if (page == L"wait") client.holdLogin = true;
    if (page == L"progress") client.files[L"Report.pdf"] = FileScript::HeldUntilAbort;
    if (page == L"between") client.holdShutdown = never.Get();
    if (page == L"failed") client.files[L"Report.pdf"] = FileScript::Failed; // names it and the file after it

    UniqueHandle done(CreateManualResetEvent()), failed(CreateManualResetEvent());
    SendContext context{details, failed.Get(), client,
                        [&] { return std::make_unique<LocalNetIntf>(details, pipe, kLocal); }};
    CFileSendThrd thread(context, done.Get());
    if (!thread.Create()) return 1;
    thread.SetupSendSheet();
    thread.Resume();
    // Tell the script once the page is on show.
    struct Wanted {
        const wchar_t* page;
        UINT caption;
        int control;
    };
    const Wanted wanted[] = {{L"chooser", IDS_CHOOSER_CAPTION, IDC_CHOOSER_LIST},
                             {L"wait", IDS_FILE_TRANSFER_CAPTION, IDC_WAIT_LINK},
                             {L"progress", IDS_FILE_TRANSFER_CAPTION, IDC_PROG_BAR},
                             {L"between", IDS_FILE_TRANSFER_CAPTION, IDC_PROG_DONE},
                             {L"result", IDS_FILE_TRANSFER_CAPTION, IDC_RES_LIST},
                             {L"failed", IDS_FILE_TRANSFER_CAPTION, IDC_RES_LIST}};
    for (const Wanted& w : wanted) {
        if (page != w.page) continue;
        std::wstring caption = LoadTexts({w.caption})[0];
        HWND shown = nullptr;
        bool ready = PollUntil([&] {
            HWND sheet = FindWindowW(nullptr, caption.c_str());
            HWND current = sheet ? reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
            HWND control = current ? GetDlgItem(current, w.control) : nullptr;
            shown = control;
            return control && IsWindowVisible(control);
        }, 30000);
        if (ready && page == L"chooser") {
            LVITEMW select{};
            select.stateMask = select.state = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageW(shown, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
        }
        wprintf(ready ? L"ready\n" : L"not shown\n");
        fflush(stdout);
    }
    // The script has its picture once stdin gives a line or closes: walk the wizard to its end.
    wchar_t line[16];
    fgetws(line, 16, stdin);
    std::vector<std::wstring> captions = LoadTexts({IDS_CHOOSER_CAPTION, IDS_FILE_TRANSFER_CAPTION});
    auto press = [&](UINT caption, int button) {
        const std::wstring& title = captions[caption == IDS_CHOOSER_CAPTION ? 0 : 1];
        if (HWND sheet = FindWindowW(nullptr, title.c_str())) PropertySheet::PressButton(sheet, button);
    };
    bool onResult = page == L"result" || page == L"failed";
    if (page == L"chooser") {
        press(IDS_CHOOSER_CAPTION, PSBTN_FINISH);
        onResult = true;
    }
    while (WaitForSingleObject(done.Get(), 200) == WAIT_TIMEOUT)
        press(IDS_FILE_TRANSFER_CAPTION, onResult ? PSBTN_FINISH : PSBTN_CANCEL);
    return 0;
}
