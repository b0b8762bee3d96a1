#pragma once
// The main window on a UI thread of its own, as the tray runs it, driven by the messages that
// the menu, the pipes and the shell send.
#include "HalcyxTestSupport.h"
#include "MainWindow.h"
#include "TrayMessages.h"
#include "TrayTestSupport.h"

#include <string>

class WindowTest : public LinkTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // What the worker runs: recording stand-ins, unless a test needs the real windows.
    virtual WorkerCommands Commands() { return commands.Commands(); }

    // Posted: the UI thread may show a box meanwhile.
    void Command(WORD id) { PostMessageW(hwnd, WM_COMMAND, id, 0); }
    // Sent: handled when the call returns.
    void SendCommand(WORD id) { SendMessageW(hwnd, WM_COMMAND, id, 0); }
    void Tray(UINT code, UINT icon = 0) { SendMessageW(hwnd, WM_TRAY_NOTIFY, icon ? icon : window->TrayIconId(), code); }
    // The visible dialog of a thread (by default the UI thread), waited for; null when none comes.
    HWND WaitDialog(DWORD threadId = 0, DWORD ms = 10000);
    // The text of the box that thread shows, closed with OK; empty when none comes.
    std::wstring TakeBox(DWORD threadId = 0);
    // The stored device's index in the list that the menu and the worker read; -1 when absent.
    int StoredIndex(const BYTE mac[6]);
    bool UiThreadEnded() const { return WaitForSingleObject(m_thread.Get(), 0) == WAIT_OBJECT_0; }
    static std::wstring Text(UINT id);

    RecordingCommands commands;
    WFDMainWindow* window = nullptr;
    HWND hwnd = nullptr;

private:
    static DWORD WINAPI ThreadProc(void* param);
    UniqueHandle m_ready;
    UniqueHandle m_thread;
    DWORD m_threadId = 0;
};

// The same window with the worker's real windows: the wizards, the accept dialog and the
// progress window that the link manager makes.
class RealWindowTest : public WindowTest {
protected:
    void SetUp() override;
    void TearDown() override;
    WorkerCommands Commands() override { return DefaultWorkerCommands(); }
    DWORD WorkerThreadId() const { return window->Worker()->ThreadId(); }
};
