#pragma once
#include "engine/effects/VQModulatableProcessorBase.h"

#include <juce_dsp/juce_dsp.h>

// The state-variable filter of the `lowpass`, `bandpass` and `highpass` effects, on the first two
// channels. The cutoff is held to 60 Hz .. half the sample rate minus 10 Hz, the resonance to
// 0.01 .. 5. A voice may set its note's cutoff and resonance from the velocity at note start; they
// then stand in for the setting's values until the setting next changes.
class VQFilterProcessor final : public VQModulatableProcessorBase
{
public:
    static constexpr float minCutoff = 60.0f;
    static constexpr float minResonance = 0.01f;
    static constexpr float maxResonance = 5.0f;

    explicit VQFilterProcessor (std::shared_ptr<VQEffectSetting> setting);
    ~VQFilterProcessor() override;

    const juce::String getName() const override { return "Filter"; }
    void prepareToPlay (double sampleRate, int maxBlockSize) noexcept override;
    void reset() noexcept override;
    bool supportsMonoOutput() const noexcept override { return true; }
    bool hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept override;

    // Any thread: the highest cutoff at the prepared rate.
    [[nodiscard]] float getMaxCutoff() const noexcept { return maxCutoff.load (std::memory_order_relaxed); }

    // Audio thread
    void setNoteCutoff (float hz) noexcept;
    void setNoteResonance (float value) noexcept;
    [[nodiscard]] const juce::dsp::StateVariableTPTFilter<float>& getFilter() const noexcept { return filter; }

protected:
    void updateFromSetting (const VQEffectSetting::Parameters& parameters) override;
    bool storeParameter (BindingParameter parameter, float value) noexcept override;
    void adoptSettings() noexcept override;
    void applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept override;
    void processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept override;

private:
    [[nodiscard]] float limitCutoff (float hz) const noexcept;

    // Written by the setting's thread.
    std::atomic<int> settingType{ 0 }; // 0 low-pass, 1 band-pass, 2 high-pass
    std::atomic<float> settingCutoff{ 22000.0f };
    std::atomic<float> settingResonance{ juce::MathConstants<float>::sqrt2 * 0.5f };
    std::atomic<float> maxCutoff{ 22040.0f };

    // Audio thread: the values modulation starts from.
    float cutoff = 22000.0f;
    float resonance = juce::MathConstants<float>::sqrt2 * 0.5f;
    juce::dsp::StateVariableTPTFilter<float> filter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQFilterProcessor)
};
