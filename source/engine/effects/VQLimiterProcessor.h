#pragma once
#include "engine/effects/VQModulatableProcessorBase.h"

#include <juce_dsp/juce_dsp.h>

// The master limiter over the main output, after the sampler has rendered a block: the framework's
// two-stage limiter with its final clip to -1 .. 1. It has no effect setting and is never
// modulated; it keeps the threshold and release it was built with. Owned by the main processor:
// prepared with it, processBlock once per block on the audio thread.
class VQLimiterProcessor final : public VQModulatableProcessorBase
{
public:
    VQLimiterProcessor (float thresholdDecibels = 0.0f, float releaseMilliseconds = 0.0f);
    ~VQLimiterProcessor() override;

    const juce::String getName() const override { return "Limiter"; }
    void prepareToPlay (double sampleRate, int maxBlockSize) noexcept override;
    void reset() noexcept override;
    bool supportsMonoOutput() const noexcept override { return true; }
    bool hasModulation (const VQModulationData&, const VQEffectScope&) const noexcept override { return false; }

protected:
    void updateFromSetting (const VQEffectSetting::Parameters&) override {}
    void adoptSettings() noexcept override {}
    void applyModulation (const VQModulationData::SubBlock*, const VQEffectScope&) noexcept override {}
    void processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept override;

private:
    juce::dsp::Limiter<float> limiter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQLimiterProcessor)
};
