#pragma once
#include "engine/modulation/VQModulator.h"

// A MIDI controller as a modulation source: the sampler's last value of controller `number`, 0..1,
// times `modAmount`. The bank feeds it once per sub-block from the values the sampler keeps.
class VQMidiCCModulator final : public VQModulator
{
public:
    VQMidiCCModulator (const int* controllerValues, VQInstrument& instrument, juce::ValueTree element);

    [[nodiscard]] int getNumber() const noexcept { return number.load (std::memory_order_relaxed); }

    // Audio thread
    // Takes the controller's current value / 127; a number outside 0..127 reads 0. Once per sub-block.
    void readController() noexcept;
    float advance() noexcept override { return value; }
    float getOutput() const noexcept override { return modAmount.load (std::memory_order_relaxed) * value; }

private:
    void readProperty (const juce::Identifier& property) override;
    [[nodiscard]] std::vector<juce::Identifier> getPropertyNames() const override;

    const int* controllerValues; // the sampler's 128 values; written and read on the audio thread
    std::atomic<int> number{ 0 };
    float value = 0.0f; // audio thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQMidiCCModulator)
};
