#include "support/VQMessageLoop.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

// The framework dispatches one message at a time through this on Linux; the test executable runs
// without modal loops, so it is the only way to run the queue without handing the thread over.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

bool VQRunMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

bool VQRunPostedMessages (int timeoutMs)
{
    // The queue is first in, first out: once a marker posted now has run, so has everything before it.
    auto markerRan = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([markerRan] { markerRan->store (true); });
    return VQRunMessageLoopUntil ([&] { return markerRan->load(); }, timeoutMs);
}
