/*
 * Connects the chorus unit to the shared processor base. Setting changes arrive through
 * updateFromSetting or storeParameter and stop at three atomics; adoptSettings moves them on to
 * the unit, which only then sounds different.
 */
#pragma once
#include "engine/effects/VQModulatableProcessorBase.h"
#include "engine/effects/VQStkChorus.h"

// The `chorus` effect: a stereo STK chorus with mix, modulation depth and rate (0 .. 10 Hz).
// Threads as the base describes.
class VQChorusProcessor final : public VQModulatableProcessorBase
{
public:
    explicit VQChorusProcessor (std::shared_ptr<VQEffectSetting> effectSetting);
    ~VQChorusProcessor() override;

    const juce::String getName() const override { return "Chorus"; }
    void prepareToPlay (double sampleRate, int maxBlockSize) noexcept override;
    void reset() noexcept override;
    bool supportsMonoOutput() const noexcept override { return false; }
    bool hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept override;

protected:
    void updateFromSetting (const VQEffectSetting::Parameters& parameters) override;
    // Returns false for parameters other than mix, depth and rate.
    bool storeParameter (BindingParameter parameter, float value) noexcept override;
    void adoptSettings() noexcept override;
    void applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept override;
    void processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept override;

private:
    VQStkChorus chorus;
    // Each value is atomic on its own, not as a group, so a reader may briefly see a new mix
    // beside an old rate.
    std::atomic<float> mix{ 0.5f }, modDepth{ 0.2f }, modRate{ 0.2f }; // the setting's, limited
};
