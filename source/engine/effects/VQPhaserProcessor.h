#pragma once
#include "engine/effects/VQModulatableProcessorBase.h"
#include "engine/effects/VQPhaserUnit.h"

// The `phaser` effect over JUCE's phaser. A setting change that leaves every limited value as it was
// gives the phaser nothing. Threads as the base describes.
class VQPhaserProcessor final : public VQModulatableProcessorBase
{
public:
    explicit VQPhaserProcessor (std::shared_ptr<VQEffectSetting> effectSetting);
    ~VQPhaserProcessor() override;

    const juce::String getName() const override { return "Phaser"; }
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
    [[nodiscard]] VQPhaserUnit::Parameters settingValues() const noexcept;

    VQPhaserUnit phaser;
    std::atomic<float> modRate{ 0.2f }, modDepth{ 0.2f }, centerFrequency{ 400.0f }, feedback{ 0.7f }, mix{ 0.8f };
    VQPhaserUnit::Parameters adopted, current; // audio thread: the last setting values pushed, what the phaser has
};
