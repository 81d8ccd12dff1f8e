#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// The phaser effect's sound: JUCE's phaser with each parameter limited to its range (rate 0 .. 10 Hz,
// depth, feedback and mix 0 .. 1, centre 0 .. 22000 Hz).
//
// prepare runs off the audio thread; every other call belongs to the audio thread and allocates
// nothing.
class VQPhaserUnit
{
public:
    struct Parameters
    {
        float modRate = 0.2f, modDepth = 0.2f, centerFrequency = 400.0f, feedback = 0.7f, mix = 0.8f;
    };

    [[nodiscard]] static Parameters limited (Parameters p) noexcept;

    void prepare (double sampleRate, int blockSize, int numChannels);
    void reset() noexcept;

    void setParameters (const Parameters& p) noexcept;

    // Samples start .. start + count - 1 of the first two channels (at most the prepared ones).
    void process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept;

private:
    juce::dsp::Phaser<float> phaser;
    int blockSize = 0, channels = 0;
};
