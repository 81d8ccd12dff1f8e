/*
 * Drives a TaskRunner, itself a juce::Thread, from outside threads and from its own jobs, and
 * checks the order, failure handling, shutdown and restart of those jobs. Jobs report back through
 * atomics, a locked list and juce::WaitableEvents, and the test thread waits on an event before it
 * reads the results. The waits on these events are bounded by patienceMs, so a stuck runner shows
 * up as a failed assertion.
 */
#include <gtest/gtest.h>

#include "foundation/TaskRunner.h"
#include "support/VQTestFolders.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
// Generous: only a hung runner gets near it.
constexpr int patienceMs = 10000;
} // namespace

TEST (TaskRunner, runsJobsFromManyThreadsOneAtATimeInTheirOrder)
{
    TaskRunner runner ("Sample Loading Thread");
    // 4 * 50 + 1 = 201: the extra job is the one queued from inside the runner.
    constexpr int producerCount = 4, jobsPerProducer = 50, total = producerCount * jobsPerProducer + 1;

    std::mutex recordLock;
    std::vector<std::pair<int, int>> ran; // (producer, sequence)
    std::atomic<int> running{ 0 }, finished{ 0 };
    std::atomic<bool> overlapped{ false }, wrongThread{ false };
    juce::WaitableEvent allDone;

    auto makeJob = [&] (int producer, int sequence)
    {
        return [&, producer, sequence]
        {
            // fetch_add returns the count before the addition, so anything but 0 means another job
            // is between this line and the matching fetch_sub.
            if (running.fetch_add (1) != 0)
                overlapped = true;
            if (juce::Thread::getCurrentThread() != &runner || runner.getThreadName() != "Sample Loading Thread")
                wrongThread = true;
            {
                const std::scoped_lock sl (recordLock);
                ran.emplace_back (producer, sequence);
            }
            running.fetch_sub (1);
            // The old count plus one is this job's own position, so exactly one job, the 201st to
            // finish, signals.
            if (finished.fetch_add (1) + 1 == total)
                allDone.signal();
        };
    };

    // A job that queues another from inside the runner: the new one runs after it.
    auto owned = std::make_unique<int> (producerCount); // move-only captures are accepted
    // *owned is 4, one past the last real producer, so the nested job is recorded as (4, 0) and
    // cannot be mistaken for a producer's job.
    runner.addTask ([&, owned = std::move (owned)] { runner.addTask (makeJob (*owned, 0)); });

    std::vector<std::thread> producers;
    for (int p = 0; p < producerCount; ++p)
        producers.emplace_back (
            [&, p]
            {
                for (int i = 0; i < jobsPerProducer; ++i)
                    runner.addTask (makeJob (p, i));
            });
    for (auto& t : producers)
        t.join();

    ASSERT_TRUE (allDone.wait (patienceMs));
    EXPECT_FALSE (overlapped);
    EXPECT_FALSE (wrongThread);

    const std::scoped_lock sl (recordLock);
    ASSERT_EQ ((int) ran.size(), total);
    // Five slots: producers 0 to 3 and the nested job's number 4. Each slot holds the sequence
    // expected next, so producers may interleave freely but their own jobs must appear as 0, 1, 2
    // and so on.
    std::vector<int> next (producerCount + 1, 0);
    for (const auto& [producer, sequence] : ran)
        EXPECT_EQ (sequence, next[(size_t) producer]++) << "producer " << producer;
}

TEST (TaskRunner, aThrowingJobIsLoggedAndTheJobsBehindItStillRun)
{
    TaskRunner runner ("throwing runner");
    juce::WaitableEvent gate, done;
    // Keeps the runner busy until the other three jobs are queued, so the throwing jobs really do
    // have jobs behind them.
    runner.addTask ([&] { gate.wait (patienceMs); });
    runner.addTask ([] { throw std::runtime_error ("disk vanished"); });
    runner.addTask ([] { throw 42; });
    runner.addTask ([&] { done.signal(); });
    gate.signal();

    ASSERT_TRUE (done.wait (patienceMs)) << "jobs behind a throwing job were stranded";
    EXPECT_EQ (VQLogLinesContaining ("\"throwing runner\" failed: disk vanished").size(), 1);
    EXPECT_EQ (VQLogLinesContaining ("\"throwing runner\" failed with an unknown exception").size(), 1);
}

TEST (TaskRunner, destroyingLetsTheRunningJobFinishAndDropsTheQueuedOnes)
{
    auto runner = std::make_unique<TaskRunner> ("stopping runner");
    juce::WaitableEvent started;
    std::atomic<bool> runningJobFinished{ false }, queuedJobRan{ false };
    auto capture = std::make_shared<int> (0);

    // The job uses the raw pointer because unique_ptr::reset clears the stored pointer before it
    // deletes the object; during shutdown, runner itself would already read as null.
    runner->addTask (
        [&, self = runner.get()]
        {
            started.signal();
            while (! juce::Thread::currentThreadShouldExit())
                juce::Thread::getCurrentThread()->wait (-1); // the stop request wakes it
            // Queuing from a job while the runner stops must neither block nor run the new job.
            self->addTask ([&] { queuedJobRan = true; });
            runningJobFinished = true;
        });
    for (int i = 0; i < 3; ++i)
        runner->addTask ([&, capture] { queuedJobRan = true; });
    ASSERT_TRUE (started.wait (patienceMs));
    // The local pointer plus three queued copies. The running job holds no copy, and it cannot end
    // before the stop request, so the count is stable here.
    EXPECT_EQ (capture.use_count(), 4);

    runner.reset();

    EXPECT_TRUE (runningJobFinished);
    EXPECT_FALSE (queuedJobRan);
    EXPECT_EQ (capture.use_count(), 1) << "queued jobs are destroyed with their captures";
}

TEST (TaskRunner, startsAgainAfterItsThreadWasStopped)
{
    TaskRunner runner ("restarting runner");
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        juce::WaitableEvent done;
        runner.addTask ([&] { done.signal(); });
        ASSERT_TRUE (done.wait (patienceMs));
        // Stopping leaves the runner object usable: in rounds 1 and 2 addTask meets a stopped
        // thread and has to start it again.
        ASSERT_TRUE (runner.stopThread (patienceMs));
        EXPECT_FALSE (runner.isThreadRunning());
    }
}
