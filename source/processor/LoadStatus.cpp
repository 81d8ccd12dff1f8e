/*
 * Tracks a preset load through atomics that other threads can poll, plus a locked queue of text
 * lines for the dialog. Between reset and markComplete, each sampleLoaded call raises the count,
 * derives the progress from it and queues a line, which takeNextMessage hands out in order of
 * arrival.
 */
#include "processor/LoadStatus.h"

#include "foundation/VQLog.h"

LoadStatus::LoadStatus()
    : presetLoaded (juce::var (false))
{
}

void LoadStatus::reset()
{
    presetLoaded = false;
    libraryFolderIssue = noIssue;
    state = idle;
    verified = false;
    verifiedWithEditor = false;
    sampleFolderWasMissing = false;
    stopRequested = false;
    totalSamples = 0;
    loadedSamples = 0;
    loading = false;
    clearMessages();
    progress = 0.0;
    loadReason = 1;
}

void LoadStatus::markComplete()
{
    state = complete;
    progress = 1.0;
    verified = false;
    verifiedWithEditor = false;
    // Cleared after the state and progress, so a thread that sees this store also sees the
    // finished values.
    loading = false;
    VQLog::getInstance().info ("Initial sampling loading complete.");
}

void LoadStatus::sampleLoaded (const juce::String& name)
{
    VQLog::getInstance().info ("Sample loaded: " + name);
    const auto loaded = ++loadedSamples;
    const auto total = totalSamples.load();
    // 3 of 4 samples give 0.75. A total of 0 gives 1.0 instead of a division by zero, and surplus
    // samples stay capped at 1.0.
    progress = total > 0 ? juce::jmin (1.0, (double) loaded / (double) total) : 1.0;
    addMessage ({ name + ": OK", false });
}

void LoadStatus::addMessage (LoadMessage message)
{
    const juce::ScopedLock sl (messageLock);
    messages.push_back (std::move (message));
}

void LoadStatus::clearMessages()
{
    // Must be declared before the lock: locals are destroyed in reverse order, so the lock is
    // released first.
    std::deque<LoadMessage> dropped; // freed outside the lock
    const juce::ScopedLock sl (messageLock);
    dropped.swap (messages);
}

LoadMessage LoadStatus::takeNextMessage()
{
    const juce::ScopedLock sl (messageLock);
    if (messages.empty())
        return {};
    auto next = std::move (messages.front());
    messages.pop_front();
    return next;
}

int LoadStatus::getNumMessages() const
{
    const juce::ScopedLock sl (messageLock);
    return (int) messages.size();
}
