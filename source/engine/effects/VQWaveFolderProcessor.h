#pragma once
#include "engine/effects/VQModulatableProcessorBase.h"
#include "engine/effects/VQWaveFolder.h"

// The `wave_folder` effect: drive 1 .. 100 and threshold 0 .. 1 from the setting; modulated values
// are used as they come. Threads as the base describes.
class VQWaveFolderProcessor final : public VQModulatableProcessorBase
{
public:
    explicit VQWaveFolderProcessor (std::shared_ptr<VQEffectSetting> effectSetting);
    ~VQWaveFolderProcessor() override;

    const juce::String getName() const override { return "WaveFolder"; }
    bool supportsMonoOutput() const noexcept override { return true; }
    bool hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept override;

protected:
    void updateFromSetting (const VQEffectSetting::Parameters& parameters) override;
    bool storeParameter (BindingParameter parameter, float value) noexcept override;
    void adoptSettings() noexcept override;
    void applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept override;
    void processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept override;

private:
    VQWaveFolder folder;
    std::atomic<float> drive{ 1.0f }, threshold{ 0.25f }; // the setting's, limited
};
