// The UI worker thread: priority of its events, the busy test and its end.
#include "HalcyxTestSupport.h"
#include "MainWindowThrd.h"
#include "TrayTestSupport.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// Runs the real worker thread against a queue held in memory and commands that are recorded. The
// fixture creates the worker, and a test raises events and resumes it. For a balloon click the
// worker takes the request at the head of the owner's queue; the tests judge it by the order of
// the recorded commands and by IsBusy. Since the work happens on another thread, results are
// polled with WaitFor.
class QueueOwner : public IWorkerOwner {
public:
    HWND Window() const override { return nullptr; }
    std::unique_ptr<WFDNotification> TakeHeadNotification() override
    {
        if (queue.empty()) return nullptr;
        auto head = std::move(queue.front());
        queue.pop_front();
        return head;
    }
    void Queue(const BYTE mac[6])
    {
        auto n = std::make_unique<WFDNotification>();
        n->Kind = 1;
        n->Request = std::make_unique<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE>();
        memcpy(n->Request->Peer.DeviceMac, mac, 6);
        queue.push_back(std::move(n));
    }
    std::deque<std::unique_ptr<WFDNotification>> queue;
};

class WorkerTest : public LinkTest {
protected:
    void Start()
    {
        worker = std::make_unique<CWFDMainWindowThrd>(&owner, &context, commands.Commands());
        ASSERT_TRUE(worker->Create());
    }
    void TearDown() override
    {
        // Held commands are let go first: a worker blocked inside one could not reach its end
        // within the ten seconds. The worker may be null here, when a test has already ended and
        // reset it.
        commands.Release();
        if (worker) { EXPECT_TRUE(worker->Shutdown(10000)); }
        worker.reset();
        LinkTest::TearDown();
    }
    using T = CWFDMainWindowThrd;
    QueueOwner owner;
    WizardPageContext context;
    RecordingCommands commands;
    std::unique_ptr<CWFDMainWindowThrd> worker;
};

TEST_F(WorkerTest, CommandsSetTogetherRunInPriorityOrder)
{
    Start();
    owner.Queue(kPhoneMac);
    // Raised in the reverse of the expected order, and before Resume, so all five are pending when
    // the worker first chooses. AddDeviceSendTo is raised first yet runs last, as "add device 1".
    for (T::Event e : {T::AddDeviceSendTo, T::FileReceive, T::BalloonClick, T::AddDevice, T::Settings})
        worker->SetEvent(e);
    ASSERT_TRUE(worker->Resume());
    ASSERT_TRUE(WaitFor([&] { return commands.Seen().size() == 5 && !worker->IsBusy(); }));
    const std::vector<std::wstring> expected = {L"settings", L"add device 0", L"request " + MacText(kPhoneMac),
                                                L"receive", L"add device 1"};
    EXPECT_EQ(expected, commands.Seen());
}

TEST_F(WorkerTest, BusyWhileACommandRunsButNotForReceiveOrCancel)
{
    Start();
    commands.Hold();
    ASSERT_TRUE(worker->Resume());
    worker->SetEvent(T::Cancel);
    worker->SetEvent(T::FileReceive);
    ASSERT_TRUE(WaitFor([&] { return commands.Seen().size() == 1; }));
    EXPECT_FALSE(worker->IsBusy());
    commands.Release();
    commands.Hold();
    worker->SetEvent(T::Settings);
    // True at once after SetEvent, whether or not the worker has picked the event up: a pending
    // settings command counts as busy.
    EXPECT_TRUE(worker->IsBusy());
    ASSERT_TRUE(WaitFor([&] { return commands.Seen().size() == 2; }));
    EXPECT_TRUE(worker->IsBusy()) << "the event stays set while the command runs";
    commands.Release();
    EXPECT_TRUE(WaitFor([&] { return !worker->IsBusy(); }));
}

// A balloon click whose request is already gone shows nothing and leaves the worker free.
TEST_F(WorkerTest, BalloonClickWithEmptyQueueDoesNothing)
{
    Start();
    ASSERT_TRUE(worker->Resume());
    worker->SetEvent(T::BalloonClick);
    // Waits for the click to be consumed first; the record would also be empty if the worker had
    // not looked yet.
    ASSERT_TRUE(WaitFor([&] { return !worker->IsBusy(); }));
    EXPECT_TRUE(commands.Seen().empty());
}

BOOL CALLBACK FirstVisible(HWND window, LPARAM param)
{
    if (!IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
}

// At exit the worker may be inside a modal box: it is ended, never terminated.
TEST_F(WorkerTest, ShutdownEndsTheModalWindowOfTheWorker)
{
    WorkerCommands c;
    c.RunSettingsSheet = [](WizardPageContext&) { MessageBoxW(nullptr, L"open", L"worker box", MB_OK); };
    worker = std::make_unique<CWFDMainWindowThrd>(&owner, &context, c);
    ASSERT_TRUE(worker->Create());
    ASSERT_TRUE(worker->Resume());
    worker->SetEvent(T::Settings);
    // Shutdown has to find the box open, so the test waits until it is visible. Nobody presses OK,
    // so it is Shutdown that must end MessageBoxW.
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        EnumThreadWindows(worker->ThreadId(), FirstVisible, reinterpret_cast<LPARAM>(&box));
        return box != nullptr;
    }));
    EXPECT_TRUE(worker->Shutdown(10000));
    EXPECT_FALSE(IsWindow(box));
    // Leaves TearDown no worker to shut down a second time.
    worker.reset();
}

} // namespace
