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
            pool.wakeUps.acquire();
            if (pool.stopping.load (std::memory_order_acquire))
                return;

            for (Job* job = nullptr; pool.queue.tryPop (job);)
                job->runRefill();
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
    wakeUps.release();
    return true;
}
