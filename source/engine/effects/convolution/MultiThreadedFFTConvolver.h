#pragma once
#include <juce_core/juce_core.h>

#include "engine/effects/convolution/VQTwoStageConvolver.h"
#include "foundation/VQSemaphore.h"

// A two-stage convolver whose tail step runs on a thread of its own, started with the convolver.
//
// Hand-off: process (the audio thread) posts `wake` for each tail block and, one tail block later,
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
    BackgroundThread backgroundThread;

    JUCE_DECLARE_NON_COPYABLE (MultiThreadedFFTConvolver)
};
