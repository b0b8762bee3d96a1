#pragma once
// The receive wait wizard's own UI thread.
#include "UiThread.h"

#include <string>

class CFTPConnWaitThrd : public UiThread {
public:
    // stopEvent: the receive process's stop event; brush and owner as for the page.
    CFTPConnWaitThrd(HANDLE stopEvent, HBRUSH brush, HWND owner)
        : m_stopEvent(stopEvent), m_brush(brush), m_owner(owner) {}

protected:
    // Runs the wizard modally; the thread then ends.
    bool InitInstance() override;

private:
    HANDLE m_stopEvent;
    HBRUSH m_brush;
    HWND m_owner;
};
