#include "foundation/TaskRunner.h"

#include "foundation/VQLog.h"

#include <exception>

namespace
{
constexpr int idleWaitMs = 1000;
} // namespace

TaskRunner::TaskRunner (const juce::String& name)
    : juce::Thread (name)
{
}

TaskRunner::~TaskRunner()
{
    stopThread (-1);
    clearQueue();
}

void TaskRunner::enqueue (std::unique_ptr<Job> job)
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.push_back (std::move (job));
    }

    // From one of our own jobs the thread is running already; starting it from here could also
    // block on the start-stop lock that a concurrent stop holds while it waits for this very job.
    if (juce::Thread::getCurrentThread() != this)
        startThread (juce::Thread::Priority::low); // does nothing while the thread runs

    notify();
}

std::unique_ptr<TaskRunner::Job> TaskRunner::popNextTask()
{
    const juce::ScopedLock sl (queueLock);
    if (queue.empty())
        return nullptr;

    auto job = std::move (queue.front());
    queue.pop_front();
    return job;
}

void TaskRunner::clearQueue()
{
    std::deque<std::unique_ptr<Job>> dropped;
    {
        const juce::ScopedLock sl (queueLock);
        dropped.swap (queue);
    }
    // Destroyed outside the lock and after the swap: a capture that queues a job or logs as it is
    // destroyed does not touch the queue being cleared.
}

void TaskRunner::run()
{
    while (! threadShouldExit())
    {
        auto job = popNextTask();
        if (job == nullptr)
        {
            wait (idleWaitMs);
            continue;
        }

        // One failing job must not strand the ones behind it.
        try
        {
            job->run();
        }
        catch (const std::exception& e)
        {
            VQLog::getInstance().error ("A job on " + getThreadName().quoted() + " failed: " + juce::String (e.what()) +
                                        "; the next job runs");
        }
        catch (...)
        {
            VQLog::getInstance().error ("A job on " + getThreadName().quoted() +
                                        " failed with an unknown exception; the next job runs");
        }
    }
    clearQueue();
}
