#pragma once
#include "engine/modulation/VQModulator.h"

#include <juce_audio_basics/juce_audio_basics.h>

// MPE pressure or timbre as a modulation source: the note's value 0..1, smoothed with separate
// rising and falling times (`risingSmoothingTime`, `fallingSmoothingTime`, milliseconds), times
// `modAmount`. The bank feeds the input once per sub-block; each ramp restarts when the input moves.
// A timbre source jumps to its first input after each start; a pressure source glides from where it
// was.
//
// The message thread writes the times to atomics; the audio thread resizes its ramps at
// applySettings().
class VQMPEModulator : public VQModulator
{
public:
    // Message thread
    void prepare (double sampleRate) override;

    // Audio thread
    void applySettings() noexcept override;
    void start() noexcept override { reset(); }
    float advance() noexcept override;
    float getOutput() const noexcept override { return modAmount.load (std::memory_order_relaxed) * output; }
    void skip (int numSamples) noexcept override;
    void setInput (float newInput) noexcept;

protected:
    VQMPEModulator (VQInstrument& instrument, const juce::Identifier& type, juce::ValueTree element);

    bool started = false; // audio thread

private:
    void readProperty (const juce::Identifier& property) override;
    [[nodiscard]] std::vector<juce::Identifier> getPropertyNames() const override;

    // Message thread -> audio thread
    std::atomic<float> risingSeconds{ 0.0f }, fallingSeconds{ 0.0f };
    std::atomic<double> sampleRate{ 44100.0 };
    std::atomic<int> settingsVersion{ 1 };

    // Audio thread
    int appliedVersion = 0;
    float input = 0.0f;
    float output = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> rising, falling;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQMPEModulator)
};

class VQMPEPressureModulator final : public VQMPEModulator
{
public:
    VQMPEPressureModulator (VQInstrument& instrument, juce::ValueTree element);
};

class VQMPETimbreModulator final : public VQMPEModulator
{
public:
    VQMPETimbreModulator (VQInstrument& instrument, juce::ValueTree element);
    void reset() noexcept override { started = false; }
};
