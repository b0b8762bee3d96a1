// Pool-thread workers: the join waits for the procedure's return, a worker starts again
// after its join, and many workers that block for their whole life all run at once.
#include "PoolThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Job {
    UniqueHandle go{CreateManualResetEvent()};
    std::atomic<int> running{0};
    std::atomic<int> returned{0};
};

unsigned __stdcall Blocking(void* argument)
{
    auto* job = static_cast<Job*>(argument);
    ++job->running;
    WaitForSingleObject(job->go.Get(), INFINITE);
    ++job->returned;
    return 0;
}

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = 20000)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(1);
    }
    return true;
}

TEST(PoolThread, JoinWaitsForTheReturnAndTheWorkerStartsAgainAfterIt)
{
    Job job;
    CPoolThread worker;
    EXPECT_TRUE(worker.Join(0)) << "nothing started: nothing to wait for";
    ASSERT_TRUE(worker.Start(Blocking, &job));
    EXPECT_TRUE(worker);
    EXPECT_FALSE(worker.Start(Blocking, &job)) << "one procedure at a time";
    ASSERT_TRUE(WaitFor([&] { return job.running == 1; }));
    EXPECT_FALSE(worker.Join(50));
    EXPECT_EQ(0, job.returned.load());
    SetEvent(job.go.Get());
    ASSERT_TRUE(worker.Join());
    EXPECT_EQ(1, job.returned.load());
    EXPECT_FALSE(worker);

    ASSERT_TRUE(worker.Start(Blocking, &job));
    ASSERT_TRUE(worker.Join(20000));
    EXPECT_EQ(2, job.returned.load());
}

// Lines and data connections block in their workers for as long as they live: none may
// wait for another to give its pool thread back.
TEST(PoolThread, ManyBlockingWorkersAllRunAtOnce)
{
    const int count = 40;
    Job job;
    std::vector<std::unique_ptr<CPoolThread>> workers;
    for (int i = 0; i < count; ++i) {
        workers.push_back(std::make_unique<CPoolThread>());
        ASSERT_TRUE(workers.back()->Start(Blocking, &job));
    }
    EXPECT_TRUE(WaitFor([&] { return job.running == count; })) << job.running.load() << " of " << count;
    SetEvent(job.go.Get());
    for (auto& worker : workers) EXPECT_TRUE(worker->Join(20000));
    EXPECT_EQ(count, job.returned.load());
}

} // namespace
