#pragma once
#include "engine/effects/VQModulatableProcessorBase.h"

#include <juce_dsp/juce_dsp.h>

// A linear gain on the first two channels, taken at once without smoothing. The setting's level
// arrives as a factor (the setting reads the decibels) and is held to 0 .. 8.
class VQGainProcessor final : public VQModulatableProcessorBase
{
public:
    static constexpr float maxGain = 8.0f;

    explicit VQGainProcessor (std::shared_ptr<VQEffectSetting> setting);
    ~VQGainProcessor() override;

    const juce::String getName() const override { return "Gain"; }
    void prepareToPlay (double sampleRate, int maxBlockSize) noexcept override;
    void reset() noexcept override;
    bool supportsMonoOutput() const noexcept override { return true; }
    bool hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept override;

    // Audio thread: the factor the samples are multiplied by.
    [[nodiscard]] float getCurrentGain() const noexcept { return gain.getGainLinear(); }

protected:
    void updateFromSetting (const VQEffectSetting::Parameters& parameters) override;
    bool storeParameter (BindingParameter parameter, float value) noexcept override;
    void adoptSettings() noexcept override;
    void applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept override;
    void processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept override;

private:
    std::atomic<float> level{ 0.0f }; // from the setting, clamped
    juce::dsp::Gain<float> gain;      // audio thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQGainProcessor)
};
