#pragma once
#include "engine/effects/VQModulatableProcessorBase.h"

#include <array>

// The first-order low-pass of the `lowpass_1pl` effect, one state per channel for the first two
// channels, in double precision. The cutoff is held to 60 Hz .. half the sample rate minus 10 Hz.
// A voice may set its note's cutoff from the velocity at note start.
class VQOnePoleLowPassFilterProcessor final : public VQModulatableProcessorBase
{
public:
    static constexpr float minCutoff = 60.0f;

    // One channel: y = b0 x + a1 y[-1].
    struct OnePoleLowPass
    {
        float sampleRate = 44100.0f;
        float nyquist = 22050.0f;
        double cutoff = 22050.0;
        double b0 = 1.0;
        double a1 = 0.0;
        double state = 0.0;

        void setSampleRate (float newSampleRate) noexcept;
        void setCutoff (double hz) noexcept;
    };

    explicit VQOnePoleLowPassFilterProcessor (std::shared_ptr<VQEffectSetting> setting);
    ~VQOnePoleLowPassFilterProcessor() override;

    const juce::String getName() const override { return "OnePoleLowPass"; }
    void prepareToPlay (double sampleRate, int maxBlockSize) noexcept override;
    void reset() noexcept override;
    bool supportsMonoOutput() const noexcept override { return true; }
    bool hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept override;

    [[nodiscard]] float getMaxCutoff() const noexcept { return maxCutoff.load (std::memory_order_relaxed); }

    // Audio thread
    void setNoteCutoff (float hz) noexcept;
    [[nodiscard]] const OnePoleLowPass& getChannel (int channel) const noexcept { return filters[(size_t) channel]; }

protected:
    void updateFromSetting (const VQEffectSetting::Parameters& parameters) override;
    bool storeParameter (BindingParameter parameter, float value) noexcept override;
    void adoptSettings() noexcept override;
    void applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept override;
    void processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept override;

private:
    [[nodiscard]] float limitCutoff (float hz) const noexcept;
    void setFilterCutoff (double hz) noexcept;

    std::atomic<float> settingCutoff{ 22000.0f };
    std::atomic<float> maxCutoff{ 22040.0f };
    float cutoff = 22000.0f; // audio thread: what modulation starts from
    std::array<OnePoleLowPass, 2> filters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQOnePoleLowPassFilterProcessor)
};
