#pragma once
#include <juce_core/juce_core.h>

#include "foundation/VQBoundedQueue.h"
#include "foundation/VQSemaphore.h"

#include <atomic>
#include <memory>
#include <vector>

// The "WavePlayers" threads that refill the wave players' streaming buffers from disk, one per
// processor core. The audio thread posts a job without locking or allocating (a lock-free queue and
// at most a semaphore post); a free thread takes it and runs it. The sampler owns the pool and shares
// it with every sample loader, so the threads live until the last loader is gone.
//
// Wake-ups: a post wakes a sleeping thread only when no wake-up is already on its way, and a woken
// thread wakes the next while jobs wait. Many voices swap buffers in the same block, and a wake-up
// per post (a system call each) kept the audio thread several block periods in the kernel.
class VQRefillPool
{
public:
    class Job
    {
    public:
        virtual ~Job() = default;
        virtual void runRefill() noexcept = 0; // on a pool thread
    };

    explicit VQRefillPool (int numThreads = juce::SystemStats::getNumCpus(), int queueCapacity = 4096);
    ~VQRefillPool(); // finishes the jobs that are running; jobs still queued are dropped

    // Any thread, wait-free. False when the queue is full: the caller keeps the job and posts it later.
    bool post (Job& job) noexcept;

    [[nodiscard]] int getNumThreads() const noexcept { return (int) workers.size(); }

private:
    class Worker;

    void wakeOneIfIdle() noexcept;

    VQBoundedQueue<Job*> queue;
    VQSemaphore wakeUps;
    std::atomic<int> idleWorkers{ 0 };      // threads that may sleep on wakeUps without seeing the queue
    std::atomic<bool> wakePending{ false }; // a wakeUps release no thread has taken yet
    std::atomic<bool> stopping{ false };
    std::vector<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQRefillPool)
};
