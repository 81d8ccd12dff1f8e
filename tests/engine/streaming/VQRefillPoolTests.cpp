#include <gtest/gtest.h>

#include "engine/streaming/VQRefillPool.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
struct Counter final : VQRefillPool::Job
{
    std::atomic<int> runs{ 0 };
    std::atomic<bool> onPoolThread{ true };
    void runRefill() noexcept override
    {
        if (juce::Thread::getCurrentThread() == nullptr ||
            juce::Thread::getCurrentThread()->getThreadName() != "WavePlayers")
            onPoolThread = false;
        runs.fetch_add (1);
    }
};

int totalRuns (const std::vector<Counter>& jobs)
{
    int sum = 0;
    for (auto& job : jobs)
        sum += job.runs.load();
    return sum;
}
} // namespace

TEST (VQRefillPool, runsEveryPostedJobOnItsThreads)
{
    VQRefillPool pool (3, 16);
    EXPECT_EQ (pool.getNumThreads(), 3);
    std::vector<Counter> jobs (8);
    constexpr int posted = 4000;
    for (int i = 0; i < posted;)
    {
        if (pool.post (jobs[(size_t) i % jobs.size()]))
            ++i;
        else
            std::this_thread::yield(); // full: the threads catch up
    }

    while (totalRuns (jobs) < posted)
        std::this_thread::yield();
    EXPECT_EQ (totalRuns (jobs), posted);
    for (auto& job : jobs)
        EXPECT_TRUE (job.onPoolThread.load());
}

// Each burst is posted as the threads that ran the last one go back to sleep: a post lands while a
// thread counts itself idle, takes a last look at the queue or is being woken by an earlier post.
// The delay before each burst varies so that over the rounds the posts cover that whole path. A lost
// wake-up leaves a job queued with every thread asleep, and the test waits on it for good.
TEST (VQRefillPool, servesPostsMadeWhileItsThreadsGoIdle)
{
    constexpr int rounds = 10000;
    for (const int numThreads : { 1, 3 })
    {
        SCOPED_TRACE (numThreads);
        VQRefillPool pool (numThreads, 16);
        std::vector<Counter> jobs (4);
        std::atomic<int> spin{ 0 };
        int posted = 0;
        for (int round = 0; round < rounds; ++round)
        {
            for (int i = 0; i < round % 300; ++i)
                spin.fetch_add (1, std::memory_order_relaxed);

            const auto burst = 1 + round % (int) jobs.size();
            for (int i = 0; i < burst; ++i)
                ASSERT_TRUE (pool.post (jobs[(size_t) i]));
            posted += burst;
            while (totalRuns (jobs) < posted)
                std::this_thread::yield();
        }
        EXPECT_EQ (totalRuns (jobs), posted);
    }
}
