#pragma once
#include "engine/effects/VQModulatableProcessorBase.h"
#include "engine/effects/VQStkPitchShifter.h"

// The `pitch_shift` effect: STK's pitch shifter by -24 .. 24 semitones with a dry/wet mix. Processes
// nothing until prepared. Threads as the base describes.
class VQStkPitchShiftProcessor final : public VQModulatableProcessorBase
{
public:
    explicit VQStkPitchShiftProcessor (std::shared_ptr<VQEffectSetting> effectSetting);
    ~VQStkPitchShiftProcessor() override;

    const juce::String getName() const override { return "PitchShift"; }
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
    VQStkPitchShifter shifter;
    std::atomic<float> semitones{ 0.0f }, mix{ 0.0f }; // the setting's, limited
    float currentMix = 0.0f;                           // audio thread: in use, setting or modulated
};
