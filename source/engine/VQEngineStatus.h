#pragma once
#include <atomic>

// The engine counters the status dialog shows. Written by the sampler (audio thread, and the message
// thread when it stops voices), read without a lock by the UI.
struct VQEngineStatus
{
    std::atomic<int> activeNoteVoices { 0 };
    std::atomic<int> activeControllerVoices { 0 };
    std::atomic<int> playersInUse { 0 };
};
