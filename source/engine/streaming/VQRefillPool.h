#pragma once
#include <juce_core/juce_core.h>

#include "foundation/VQBoundedQueue.h"
#include "foundation/VQSemaphore.h"

#include <atomic>
#include <memory>
#include <vector>

// The "WavePlayers" threads that refill the wave players' streaming buffers from disk, one per
// processor core. The audio thread posts a job without locking or allocating (a lock-free queue and
// a semaphore post); a free thread takes it and runs it. The sampler owns the pool and shares it
// with every sample loader, so the threads live until the last loader is gone.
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

    VQBoundedQueue<Job*> queue;
    VQSemaphore wakeUps;
    std::atomic<bool> stopping{ false };
    std::vector<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQRefillPool)
};
