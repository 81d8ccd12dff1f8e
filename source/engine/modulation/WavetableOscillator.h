#pragma once
#include "engine/modulation/VQOscillator.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Reads one shared wavetable (the sine LFO). The table belongs to the sampler, which outlives
// every LFO; audio thread only after construction.
class WavetableOscillator final : public VQOscillator
{
public:
    explicit WavetableOscillator (const juce::AudioBuffer<float>& tableToRead);

    void setFrequency (float frequency, float sampleRate) noexcept override;
    void reset() noexcept override { phase = 0.0f; }
    float getNextSample() noexcept override { return readAndAdvance (table, tableLength, phase, increment); }
    void skip (unsigned int numSamples) noexcept override
    {
        phase = wrapPhase ((double) phase + (double) numSamples * (double) increment, tableLength);
    }

    [[nodiscard]] float getPhase() const noexcept { return phase; }

private:
    const float* table; // not owned
    int tableLength;
    float phase = 0.0f;
    float increment = 0.0f;
};
