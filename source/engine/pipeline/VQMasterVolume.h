#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

class VQModulationData;

// The instrument's master volume over the finished output: its linear gain, modulated by the
// instrument-level volume records of each sub-block and reached through a 64-step linear ramp that
// carries across blocks, so a change never clicks. Audio thread only; never allocates.
class VQMasterVolume
{
public:
    static constexpr int rampSteps = 64;

    VQMasterVolume();

    // Multiplies numSamples of every channel from startSample on by the gain; sample startSample
    // reads the records of sub-block 0. volume is the unmodulated master volume; modulation may be
    // nullptr.
    void apply (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, float volume,
                const VQModulationData* modulation) noexcept;

    [[nodiscard]] float getCurrentGain() const noexcept { return gain.getCurrentValue(); }

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain;
};
