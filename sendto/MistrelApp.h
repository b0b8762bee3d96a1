// Mistrel's application object: start-up, the single-start rule, the policy check and one action.
#pragma once
#include "Handle.h"
#include "SendToCmdLineInfo.h"

class CMistrelApp {
public:
    CMistrelApp();
    virtual ~CMistrelApp();
    CMistrelApp(const CMistrelApp&) = delete;
    CMistrelApp& operator=(const CMistrelApp&) = delete;

    // Runs the one action of this start; always FALSE, so the program ends after it.
    BOOL InitInstance(int argc, wchar_t** argv);

    CSendToCmdLineInfo SendToCmdLine;
    UniqueHandle WizardDoneEvent;
    UniqueHandle SendFailedEvent;

private:
    void RunAction();

    UniqueHandle m_mutex;
    bool m_comReady = false;
    bool m_winsockReady = false;
};

// Message boxes of the program: the text is a string of the resource library.
void ShowTextBox(UINT stringId, UINT style);
// The send failed: string 250.
void ShowErrorBox();
