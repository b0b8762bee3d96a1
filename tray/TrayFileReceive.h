#pragma once
// The worker thread's receive branch: one receive controller with its wait wizard at a time,
// and receive processes spaced apart.
#include <winsock2.h> // before <windows.h>, which the headers below include
#include "FTPConnWaitThrd.h"
#include "FTPServerMain.h"
#include "CmnPageSetup.h"

#include <functional>
#include <memory>

// The links of a receive process to the device-API wrapper: its connected event and its
// connected peers, the only machines that may send.
CFTPServerMain::Links TrayReceiveLinks();

class CTrayFileReceive {
public:
    using LinksSource = std::function<CFTPServerMain::Links()>;
    explicit CTrayFileReceive(LinksSource links = TrayReceiveLinks) : m_links(std::move(links)) {}
    ~CTrayFileReceive() { StopFileReceive(); }
    CTrayFileReceive(const CTrayFileReceive&) = delete;
    CTrayFileReceive& operator=(const CTrayFileReceive&) = delete;

    // Command 106 on the worker thread; quit is the worker's quit event.
    bool StartFileReceive(WizardPageContext& context, HANDLE quit);
    // Stops a receive process that still runs, ends its wait wizard and deletes the controller.
    void StopFileReceive();

private:
    bool CreateFTPServerMain(WizardPageContext& context);
    bool StartConnWaitThrd(WizardPageContext& context);
    void FTPWaitThrdCleanUp();
    bool Done() const;
    // A fresh controller after the old one, told to wait once the spacing has passed; false on quit.
    bool ReplaceAfter(WizardPageContext& context, HANDLE quit, DWORD waitMs);

    LinksSource m_links;
    std::unique_ptr<CFTPServerMain> m_main;
    std::unique_ptr<CFTPConnWaitThrd> m_wait;
};

