#pragma once
#include "engine/effects/VQModulatableProcessorBase.h"
#include "engine/effects/VQReverbUnit.h"

// The `reverb` effect: JUCE's reverb adding its tail to the dry signal, then -6 dB. Room size,
// damping and wet level reach the reverb limited to 0 .. 1, modulated or not. Threads as the base
// describes.
class VQReverbProcessor final : public VQModulatableProcessorBase
{
public:
    explicit VQReverbProcessor (std::shared_ptr<VQEffectSetting> effectSetting);
    ~VQReverbProcessor() override;

    const juce::String getName() const override { return "Reverb"; }
    void prepareToPlay (double sampleRate, int maxBlockSize) noexcept override;
    void reset() noexcept override;
    bool supportsMonoOutput() const noexcept override { return false; }
    bool hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept override;

protected:
    void updateFromSetting (const VQEffectSetting::Parameters& parameters) override;
    bool storeParameter (BindingParameter parameter, float value) noexcept override;
    void adoptSettings() noexcept override;
    void applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept override;
    void processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept override;

private:
    VQReverbUnit reverb;
    std::atomic<float> wetLevel{ 0.0f }, roomSize{ 0.7f }, damping{ 0.3f }; // the setting's, as given
};
