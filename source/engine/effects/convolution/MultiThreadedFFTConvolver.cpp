/*
 * Passes the tail step back and forth between two threads over two semaphores: a start posts wake,
 * the background thread does one step and posts finished, and the next wait takes that post. A
 * wait with no start before it returns at once.
 */
#include "engine/effects/convolution/MultiThreadedFFTConvolver.h"

MultiThreadedFFTConvolver::BackgroundThread::BackgroundThread (MultiThreadedFFTConvolver& owner)
    : juce::Thread ("MultiThreadedFFTConvolverThread")
    , convolver (owner)
{
}

void MultiThreadedFFTConvolver::BackgroundThread::run()
{
    for (;;)
    {
        convolver.wake.acquire();
        if (threadShouldExit())
            return;
        convolver.doBackgroundProcessing();
        convolver.finished.release();
    }
}

MultiThreadedFFTConvolver::MultiThreadedFFTConvolver()
    : backgroundThread (*this)
{
    backgroundThread.startThread (juce::Thread::Priority::high);
}

MultiThreadedFFTConvolver::~MultiThreadedFFTConvolver()
{
    // The flag must be set before the post: the thread sleeps in acquire and looks at the flag
    // only once woken.
    backgroundThread.signalThreadShouldExit();
    wake.release();
    backgroundThread.stopThread (-1);
}

void MultiThreadedFFTConvolver::startBackgroundProcessing()
{
    stepOutstanding = true;
    wake.release();
}

void MultiThreadedFFTConvolver::waitForBackgroundProcessing()
{
    if (std::exchange (stepOutstanding, false) && ! finished.tryAcquire())
    {
        lateSteps.fetch_add (1, std::memory_order_relaxed);
        finished.acquire();
    }
}
