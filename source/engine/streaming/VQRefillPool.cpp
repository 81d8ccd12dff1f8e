#include "engine/streaming/VQRefillPool.h"

class VQRefillPool::Worker final : public juce::Thread
{
public:
    explicit Worker (VQRefillPool& p)
        : juce::Thread ("WavePlayers")
        , pool (p)
    {
    }

    void run() override
    {
        for (;;)
        {
            // Counted idle before the last look at the queue. Every post changes the count too (see
            // wakeOneIfIdle), so counts and posts fall in one order: a post after this count sees this
            // thread idle and wakes it (or a wake-up is on its way), and a post before it made its job
            // visible to the look below.
            Job* job = nullptr;
            pool.idleWorkers.fetch_add (1);
            if (! pool.queue.tryPop (job))
            {
                pool.wakeUps.acquire();
                pool.wakePending.exchange (false); // jobs posted before this are seen below
            }
            pool.idleWorkers.fetch_sub (1);
            if (pool.stopping.load (std::memory_order_acquire))
                return;

            for (; job != nullptr || pool.queue.tryPop (job); job = nullptr)
            {
                if (! pool.queue.isProbablyEmpty())
                    pool.wakeOneIfIdle(); // share the backlog
                job->runRefill();
            }
        }
    }

private:
    VQRefillPool& pool;
};

VQRefillPool::VQRefillPool (int numThreads, int queueCapacity)
    : queue (queueCapacity)
{
    for (int i = 0; i < juce::jmax (1, numThreads); ++i)
    {
        workers.push_back (std::make_unique<Worker> (*this));
        workers.back()->startThread();
    }
}

VQRefillPool::~VQRefillPool()
{
    stopping.store (true, std::memory_order_release);
    wakeUps.release ((int) workers.size());
    for (auto& w : workers)
        w->stopThread (-1); // a running refill is short; every thread wakes and returns
}

bool VQRefillPool::post (Job& job) noexcept
{
    if (! queue.tryPush (&job))
        return false;
    wakeOneIfIdle();
    return true;
}

void VQRefillPool::wakeOneIfIdle() noexcept
{
    // A read-modify-write, not a load: it joins the order of the workers' counts (see Worker::run),
    // which a plain load after the push would not without a fence.
    if (idleWorkers.fetch_add (0) > 0 && ! wakePending.exchange (true))
        wakeUps.release();
}
