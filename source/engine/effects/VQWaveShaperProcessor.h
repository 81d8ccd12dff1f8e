#pragma once
#include "engine/effects/VQModulatableProcessorBase.h"
#include "engine/effects/VQWaveShaper.h"

// The `wave_shaper` effect: drive 0 .. 1000, output level 0 .. 10 and drive boost 0 .. 1 from the
// setting, gliding over 0.1 s; modulated values are used as they come. Threads as the base describes.
class VQWaveShaperProcessor final : public VQModulatableProcessorBase
{
public:
    explicit VQWaveShaperProcessor (std::shared_ptr<VQEffectSetting> effectSetting);
    ~VQWaveShaperProcessor() override;

    const juce::String getName() const override { return "WaveShaper"; }
    void prepareToPlay (double sampleRate, int maxBlockSize) noexcept override;
    void reset() noexcept override;
    bool supportsMonoOutput() const noexcept override { return true; }
    bool hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept override;

protected:
    void updateFromSetting (const VQEffectSetting::Parameters& parameters) override;
    bool storeParameter (BindingParameter parameter, float value) noexcept override;
    void adoptSettings() noexcept override;
    void applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept override;
    void processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept override;

private:
    struct Values
    {
        float drive = 1.0f, outputLevel = 1.0f, driveBoost = 0.0f;
    };

    VQWaveShaper shaper;
    std::atomic<float> drive{ 1.0f }, outputLevel{ 1.0f }, driveBoost{ 0.0f }; // the setting's, limited
    std::atomic<bool> highQuality{ true };
    Values current; // audio thread: in use, setting or modulated
};
