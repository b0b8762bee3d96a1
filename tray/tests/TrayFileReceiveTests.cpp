// The worker's receive branch with real wait wizards: start, stop, and the spacing of receive processes.
#include <winsock2.h> // before <windows.h>, which the headers below include
#include "FTPConnWaitPage.h"
#include "ReceiveRes.h"
#include "RecvText.h"
#include "../../transfer/tests/RecvTestSupport.h"
#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"
#include "TrayFileReceive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Runs a real CTrayFileReceive whose connected event is never set, so a receive keeps waiting
// until it is cancelled, stopped or told to quit. The tests follow it from outside through the
// published wait page, which is null while no wizard is shown. A second receive is started on a
// worker thread, because StartFileReceive may block until its turn comes while the test watches
// the page.
std::wstring WaitStatus()
{
    HWND page = PublishedWaitPage();
    return page ? ControlText(page, IDC_WAIT_STATUS) : L"<no wait page>";
}

// A device that never connects: each receive process waits until it is stopped.
class TrayReceive : public ::testing::Test {
protected:
    TrayReceive()
        : m_receive([this] {
              CFTPServerMain::Links links;
              links.connectedEvent = m_neverConnected.Get();
              return links;
          })
    {
        m_context.BackgroundBrush = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    }
    void SetUp() override { PublishWaitPage(nullptr); }
    // Runs after a failed assertion too, so no receive outlives its test.
    void TearDown() override { m_receive.StopFileReceive(); }
    void CancelWaitWizard()
    {
        // Waits for the text, not just for a page, so the cancel reaches a receive that is already
        // past its preparing stage.
        ASSERT_TRUE(PollUntil([] { return WaitStatus() == Text(IDS_RECEIVE_WAITING); }));
        HWND page = PublishedWaitPage();
        ASSERT_NE(page, nullptr);
        PropertySheet::PressButton(::GetParent(page), PSBTN_CANCEL);
        ASSERT_TRUE(PollUntil([] { return PublishedWaitPage() == nullptr; }));
    }

    UniqueHandle m_neverConnected{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle m_quit{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    WizardPageContext m_context;
    // Declared after the events, so it is destroyed before the handles it was given are closed.
    CTrayFileReceive m_receive;
};

TEST_F(TrayReceive, StartShowsTheWaitWizardTellingItToWaitAndStopEndsIt)
{
    EXPECT_TRUE(m_receive.StartFileReceive(m_context, m_quit.Get()));
    EXPECT_TRUE(PollUntil([] { return WaitStatus() == Text(IDS_RECEIVE_WAITING); }));
    m_receive.StopFileReceive();
    // Checked without polling: the wizard must be gone by the time StopFileReceive returns.
    EXPECT_EQ(PublishedWaitPage(), nullptr);
}

TEST_F(TrayReceive, ASecondReceiveRightAfterTheFirstWaitsItsTurnWithItsWizardShown)
{
    ASSERT_TRUE(m_receive.StartFileReceive(m_context, m_quit.Get()));
    CancelWaitWizard(); // the first process ends now
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        m_receive.StartFileReceive(m_context, m_quit.Get());
        returned = true;
    });
    // While it waits for its turn, the new wizard says it is getting ready; then it waits for a sender.
    ASSERT_TRUE(PollUntil([] { return PublishedWaitPage() != nullptr; }));
    // The turn may come between the poll and this read, so either text is accepted below.
    std::wstring before = WaitStatus();
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(before == Text(IDS_RECEIVE_PREPARING) || before == Text(IDS_RECEIVE_WAITING)) << before;
    EXPECT_TRUE(PollUntil([] { return WaitStatus() == Text(IDS_RECEIVE_WAITING); }));
}

TEST_F(TrayReceive, QuitDuringTheWaitForItsTurnEndsTheNewReceive)
{
    ASSERT_TRUE(m_receive.StartFileReceive(m_context, m_quit.Get()));
    CancelWaitWizard();
    std::thread worker([&] { m_receive.StartFileReceive(m_context, m_quit.Get()); });
    ASSERT_TRUE(PollUntil([] { return PublishedWaitPage() != nullptr; }));
    ::SetEvent(m_quit.Get());
    worker.join();
    EXPECT_EQ(PublishedWaitPage(), nullptr);
}

} // namespace
