#pragma once
#include <atomic>

// The engine counters the meters and the status dialog show. The voice counts are written by the
// sampler (audio thread, and the message thread when it stops voices), the output peaks by the
// processor at the end of each block; all are read without a lock by the UI, so two fields may come
// from different blocks.
struct VQEngineStatus
{
    std::atomic<int> activeNoteVoices{ 0 };
    std::atomic<int> activeControllerVoices{ 0 };
    std::atomic<int> playersInUse{ 0 };
    // Since the sampler was made: the most players sounding at once, sounding players and note
    // voices taken for newer notes, and note starts that found no voice or player at all.
    std::atomic<int> peakPlayersInUse{ 0 };
    std::atomic<int> stolenPlayers{ 0 };
    std::atomic<int> stolenNoteVoices{ 0 };
    std::atomic<int> droppedNotes{ 0 };
    // Largest absolute sample of output channels 0 and 1 in the last rendered block.
    std::atomic<float> outputPeakLeft{ 0.0f };
    std::atomic<float> outputPeakRight{ 0.0f };
};
