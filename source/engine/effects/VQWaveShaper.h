#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

// The wave shaper's sound: tanh saturation of (boost x 0.25 x drive + 1) x drive x input, scaled by
// the output level. Drive, output level and boost glide to new values over 0.1 s. In high quality the
// shaping runs at four times the sample rate (two half-band IIR stages, latency not compensated), so
// the harmonics it adds alias far less; the glides advance once per input sample in both modes.
//
// tanh comes from a rational approximation within -5 .. 5, and from a table with linear
// interpolation beyond, where the approximation drifts.
//
// prepare runs off the audio thread and allocates the oversampler's buffers; every other call
// belongs to the audio thread and allocates nothing.
class VQWaveShaper
{
public:
    VQWaveShaper();
    ~VQWaveShaper();

    void prepare (double sampleRate, int blockSize, int numChannels);
    void reset() noexcept;

    // Targets the glides move to; setHighQuality takes effect with the next process call.
    void setDrive (float newDrive) noexcept;
    void setOutputLevel (float newLevel) noexcept;
    void setDriveBoost (float newBoost) noexcept;
    void setHighQuality (bool shouldOversample) noexcept;

    [[nodiscard]] float shape (float x) const noexcept;

    // Samples start .. start + count - 1 of the first prepared channels (at most the buffer's).
    void process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept;

private:
    void processOversampled (juce::dsp::AudioBlock<float> block) noexcept;
    void processDirect (juce::dsp::AudioBlock<float> block) noexcept;

    std::array<float, 1024> tanhTable;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
    juce::SmoothedValue<float> driveSmoother{ 1.0f }, outputSmoother{ 1.0f }, boostSmoother{ 0.0f };
    double sampleRate = 44100.0;
    int blockSize = 512, channels = 2;
    bool highQuality = true, prepared = false;
};
