#pragma once
// The receive wait wizard's page, its sheet, and the process-wide handle others post to.
#include "BusyCursor.h"
#include "Handle.h"
#include "LinkCtrl.h"
#include "PropertyPage.h"
#include "PropertySheet.h"

#include <string>

// Private messages to the published wait page.
constexpr UINT WM_RECV_WAITING = WM_USER + 6;       // the receive process started or restarted
constexpr UINT WM_RECV_NO_CONNECTION = WM_USER + 9; // no local Wi-Fi Direct address

// The wait page's window while it is shown; null otherwise.
HWND PublishedWaitPage();
void PublishWaitPage(HWND page);
// Presses Finish on the wizard of the published page and forgets the page; false when none.
bool CloseWaitWizard();

class CFTPConnWaitSheet : public PropertySheet {
public:
    explicit CFTPConnWaitSheet(std::wstring caption) : PropertySheet(Kind::Wizard, std::move(caption)) {}
};

class CFTPConnWaitPage : public PropertyPage {
public:
    // brush: the background of the page's controls; owner: the help box's owner.
    // stopEvent: the receive process's stop event, set by Cancel (may be null).
    CFTPConnWaitPage(HBRUSH brush, HWND owner, HANDLE stopEvent);

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    void OnCancel() override;
    LRESULT OnNotify(int id, NMHDR* hdr) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowHelp();

    LinkCtrl m_link;
    HBRUSH m_brush;
    HWND m_owner;
    HANDLE m_stopEvent;
    UniqueGdiObject m_linkFont;
    std::wstring m_waitingText, m_noConnectionText;
    BusyCursor m_cursor;
};
