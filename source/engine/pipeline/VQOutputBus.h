#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/effects/VQEffectsChain.h"

// One of the sampler's output buses: a stereo buffer the players add into during a block, and the
// bus's effects chain. Bus 0 is the main output, buses 1..16 the preset's `bus` elements.
// prepare runs with rendering stopped; beginBlock on the audio thread.
class VQOutputBus
{
public:
    explicit VQOutputBus (VQTempoManager& tempo)
        : chain (tempo)
    {
    }

    // Sized once for the largest block, so no block length a host sends reallocates it.
    void prepare (int maxBlockSize)
    {
        buffer.setSize (2, juce::jmax (1, maxBlockSize));
        buffer.clear();
        isClear = true;
        numSamples = 0;
    }

    // A cleared stretch of numSamples for this block, cut to the prepared size: a renderer given a
    // longer block splits it.
    void beginBlock (int numSamplesInBlock) noexcept
    {
        numSamples = juce::jlimit (0, buffer.getNumSamples(), numSamplesInBlock);
        if (! isClear)
        {
            buffer.clear();
            isClear = true;
        }
    }

    [[nodiscard]] int getNumSamples() const noexcept { return numSamples; }
    void markWritten() noexcept { isClear = false; }
    [[nodiscard]] bool isMarkedClear() const noexcept { return isClear; }

    juce::AudioBuffer<float> buffer;
    VQEffectsChain chain;

private:
    int numSamples = 0;
    bool isClear = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQOutputBus)
};
