#pragma once
#include <juce_core/juce_core.h>

#include "engine/effects/convolution/VQTwoStageConvolver.h"
#include "foundation/VQSemaphore.h"

#include <atomic>

// A two-stage convolver whose tail step runs on a thread of its own, started with the convolver.
//
// Hand-off: process (the audio thread) posts `wake` for each tail block and, a hand-over stretch later,
// takes `finished`, which the thread posts once per step it completed. One post per step on each
// side, so a wait always ends with the step it waits for and a request is never lost or merged. The
// thread allocates nothing while a step runs and the semaphores take no lock, so the audio thread
// never waits on an allocating or locking thread; it waits only when the previous step has not
// finished, which a tail block of time is ample for.
//
// Destruction (never on the audio thread) waits, without a time limit, for the running step to end.
class MultiThreadedFFTConvolver final : public VQTwoStageConvolver
{
public:
    MultiThreadedFFTConvolver();
    ~MultiThreadedFFTConvolver() override;

    // Tail steps that had not finished when their result was due, so that process waited for them
    // (any thread; counted, never logged).
    [[nodiscard]] int getNumLateSteps() const noexcept { return lateSteps.load (std::memory_order_relaxed); }

protected:
    void startBackgroundProcessing() override;
    void waitForBackgroundProcessing() override;

private:
    class BackgroundThread final : public juce::Thread
    {
    public:
        explicit BackgroundThread (MultiThreadedFFTConvolver& owner);
        void run() override;

    private:
        MultiThreadedFFTConvolver& convolver;
    };

    VQSemaphore wake, finished;
    bool stepOutstanding = false; // process's thread only
    std::atomic<int> lateSteps{ 0 };
    BackgroundThread backgroundThread;

    JUCE_DECLARE_NON_COPYABLE (MultiThreadedFFTConvolver)
};
