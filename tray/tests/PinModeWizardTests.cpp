// The PIN-mode wizard run for real on its own thread for a request of the scripted radio's
// peer, driven through its sheet messages and control ids.
#include "TrayTestSupport.h"

#include "MacText.h"
#include "PinModeWizard.h"
#include "TobrinthIds.h"
#include "TrayMessages.h"
#include "WizardIds.h"
#include "WizardRun.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <prsht.h>

#include <atomic>
#include <thread>

namespace {

// Keys typed into the edit, as a user would (the edit's limit applies to these).
void Type(HWND edit, const std::wstring& keys)
{
    for (wchar_t key : keys) SendMessageW(edit, WM_CHAR, key, 0);
}

} // namespace

class PinModeWizardTest : public LinkTest {
protected:
    // The request of the peer, as the tray's queue holds it.
    void Request(DWORD method, const wchar_t* name = L"Asking Phone")
    {
        ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, name, method)));
        ASSERT_EQ(0u, zrdsim::PeerRequest(kPhoneMac, zrdsim::RequestConnect, method, L"12345670"));
        ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventIncomingRequest));
        LumbraConnInfoPtr queued;
        ASSERT_TRUE(w->GetIncomingConnReqAt(0, queued));
        w->RemoveIncomingConnReqAt(0);
        w->ResetIncomingConnReqEventIfEmpty();
        request = *queued;
        zrdsim::ClearCalls();
    }
    std::wstring Path() const { return kDevicesPath + L"\\" + MacText(kPhoneMac); }

    WizardPageContext context;
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE request = {};
};

// (method, typed PIN, remember) -> (final page, answer to the peer, what is stored).
TEST_F(PinModeWizardTest, TypedPinAnswersTheRequest)
{
    struct Case {
        const char* what;
        DWORD method;
        const wchar_t* typed;
        bool remember;
        int finalPage;
        const wchar_t* answer; // suffix of the library's answer, null for none before closing
        bool pinStored;
        DWORD period;
    };
    const Case cases[] = {
        {"display, remembered", LUMBRA_WPS_DISPLAY, L"12345670", true, 1, L" accept pin", true, 0xFFFFFFFF},
        {"keypad, not remembered", LUMBRA_WPS_KEYPAD, L"12345670", false, 1, L" accept pin", false, 0},
        {"wrong checksum", LUMBRA_WPS_DISPLAY, L"12345678", true, 2, nullptr, false, 0},
        {"seven digits", LUMBRA_WPS_DISPLAY, L"1234567", true, 2, nullptr, false, 0},
        {"letters", LUMBRA_WPS_KEYPAD, L"abcdefgh", false, 2, nullptr, false, 0},
        {"pasted blanks", LUMBRA_WPS_KEYPAD, L"        ", false, 2, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lm->StopDevHdlrThrd();
        RemoveSettingsKeys();
        zrdsim::Reset();
        Request(c.method);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(lm->StartDevHdlrThrd());
        int closes = main.window.Count(WM_CONN_PROGRESS);
        {
            WizardRun run([&] { RunPinModeWizard(&context, main.window.Window(), &request); });
            ASSERT_NE(nullptr, run.Sheet());
            HWND page = run.Page();
            EXPECT_EQ(L"Asking Phone", DialogText(page, IDC_PIN_NAME));
            Type(GetDlgItem(page, IDC_PIN_EDIT), c.typed);
            SendDlgItemMessageW(page, IDC_PIN_REMEMBER, BM_SETCHECK, c.remember ? BST_CHECKED : BST_UNCHECKED, 0);
            run.Press(PSBTN_NEXT);
            ASSERT_TRUE(run.WaitPage(c.finalPage)) << "on page " << run.PageIndex();
            const bool answered = CallSeen(L"LumbraWFDAcceptRejectCreateLink " + MacText(kPhoneMac));
            EXPECT_EQ(c.answer != nullptr, answered);
            if (c.answer) { EXPECT_TRUE(CallSeen(L"LumbraWFDAcceptRejectCreateLink " + MacText(kPhoneMac) + c.answer)); }
            EXPECT_EQ(L"Asking Phone", DialogText(run.Page(), c.finalPage == 1 ? IDC_PIN_SUCC_NAME : IDC_PIN_FAIL_NAME));
            run.Press(PSBTN_CANCEL);
            ASSERT_TRUE(run.WaitDone());
        }
        EXPECT_EQ(c.pinStored, ValueExists(Path(), L"PIN"));
        if (c.finalPage == 1) {
            EXPECT_EQ(c.period, ReadDword(Path(), L"AuthnPeriod"));
            EXPECT_EQ(main.window.Count(WM_CONN_PROGRESS), closes + 1) << "only the link's own close";
        } else {
            // Closing the failure page cancels the PIN page, which turns the request down.
            EXPECT_TRUE(CallSeen(L"LumbraWFDAcceptRejectCreateLink " + MacText(kPhoneMac) + L" reject"));
            EXPECT_FALSE(KeyExists(Path()));
        }
    }
}

// The edit takes eight characters; a name without a backslash is shown whole; Cancel before a
// PIN turns the request down and stores nothing.
TEST_F(PinModeWizardTest, CancelBeforeAPinRejects)
{
    Request(LUMBRA_WPS_DISPLAY, L"Phone\\extra");
    {
        WizardRun run([&] { RunPinModeWizard(&context, main.window.Window(), &request); });
        ASSERT_NE(nullptr, run.Sheet());
        HWND page = run.Page();
        EXPECT_EQ(L"Phone", DialogText(page, IDC_PIN_NAME));
        Type(GetDlgItem(page, IDC_PIN_EDIT), L"123456701");
        EXPECT_EQ(L"12345670", DialogText(page, IDC_PIN_EDIT));
        run.Press(PSBTN_CANCEL);
        ASSERT_TRUE(run.WaitDone());
    }
    EXPECT_TRUE(CallSeen(L"LumbraWFDAcceptRejectCreateLink " + MacText(kPhoneMac) + L" reject"));
    EXPECT_FALSE(KeyExists(Path()));
}

// A link that stays pending after the PIN was given: Cancel on the PIN page stops it and
// closes the progress window; the connect time-out, scaled down in tests, shows the failure page.
TEST_F(PinModeWizardTest, PendingLinkEndsByCancelOrTimeOut)
{
    const struct Case {
        const char* what;
        bool cancel;
    } cases[] = {{"cancel while connecting", true}, {"connect time-out", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lm->StopDevHdlrThrd();
        RemoveSettingsKeys();
        zrdsim::Reset();
        Request(LUMBRA_WPS_DISPLAY);
        if (HasFatalFailure()) return;
        // The wait for the peer's completion takes no effect: the link never comes up.
        ASSERT_EQ(0u, zrdsim::SetNextResult(L"LumbraWFDWaitForPeerCompleteCreateLink", 0, 0));
        ASSERT_TRUE(lm->StartDevHdlrThrd());
        int closes = main.window.Count(WM_CONN_PROGRESS);
        WizardRun run([&] { RunPinModeWizard(&context, main.window.Window(), &request); });
        ASSERT_NE(nullptr, run.Sheet());
        Type(GetDlgItem(run.Page(), IDC_PIN_EDIT), L"12345670");
        run.Press(PSBTN_NEXT);
        ASSERT_TRUE(WaitFor([&] { return CallSeen(L"LumbraWFDAcceptRejectCreateLink " + MacText(kPhoneMac) + L" accept pin"); }));
        if (c.cancel) {
            zrdsim::ClearCalls();
            run.Press(PSBTN_CANCEL);
            ASSERT_TRUE(run.WaitDone());
            EXPECT_TRUE(CallSeen(L"LumbraWFDCreateLinkStop"));
            EXPECT_GT(main.window.Count(WM_CONN_PROGRESS), closes);
            EXPECT_EQ(0u, main.window.LastWParam(WM_CONN_PROGRESS));
        } else {
            ASSERT_TRUE(run.WaitPage(2)) << "on page " << run.PageIndex();
            EXPECT_EQ(L"Asking Phone", DialogText(run.Page(), IDC_PIN_FAIL_NAME));
            run.Press(PSBTN_CANCEL);
            ASSERT_TRUE(run.WaitDone());
        }
        EXPECT_NE(CLumbraWrapper::StatusConnected, w->GetLocalDeviceConnectionStatus());
    }
}
