#pragma once
#include <juce_core/juce_core.h>

#include <deque>
#include <memory>
#include <type_traits>
#include <utility>

// A named worker thread that runs queued jobs one at a time, oldest first, for slow work that
// belongs neither on the message thread nor on the audio thread (sample loading, store requests,
// database updates). The thread starts with the first job and idles between jobs.
//
//     TaskRunner loader ("Sample Loading Thread");
//     loader.addTask ([this, zone] { loadOneSample (zone); });
//
// addTask() may be called from any thread, a running job of the same runner included (the new job
// runs after it); it never waits for a running job. A job that throws is logged as an error and
// the jobs behind it still run. Destruction waits for the running job to end (a thread killed
// mid-job would leave its locks and files half done), then destroys the queued jobs without running
// them: owners stop their long jobs first (stop flags, cancelled requests), and work that must not
// be lost does not wait here.
class TaskRunner : public juce::Thread
{
public:
    explicit TaskRunner (const juce::String& name);
    ~TaskRunner() override;

    // Queues any callable taking no arguments (move-only ones too) and wakes the thread.
    template <typename Callable> void addTask (Callable&& job)
    {
        using Stored = std::decay_t<Callable>;
        struct Holder final : Job
        {
            explicit Holder (Callable&& c)
                : callable (std::forward<Callable> (c))
            {
            }
            void run() override { callable(); }
            Stored callable;
        };
        enqueue (std::make_unique<Holder> (std::forward<Callable> (job)));
    }

    // Drops every job that has not started, under the queue lock; the running job goes on. Any
    // thread. Callers that cancel a batch of work use it with their own stop flag.
    void clearQueue();

    void run() override;

private:
    struct Job
    {
        virtual ~Job() = default;
        virtual void run() = 0;
    };

    void enqueue (std::unique_ptr<Job> job);
    std::unique_ptr<Job> popNextTask();

    juce::CriticalSection queueLock; // held only to add or take a job, never while one runs
    std::deque<std::unique_ptr<Job>> queue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaskRunner)
};
