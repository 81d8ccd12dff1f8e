#pragma once
#include "engine/effects/VQModulatableProcessorBase.h"
#include "engine/effects/convolution/VQConvolutionEngine.h"

// The `convolution` effect: the first two channels convolved with the setting's impulse file and
// mixed with the dry signal. Accepts no modulation.
//
// Threads: a setting change loads the file and builds new convolvers on the tree's thread (see
// VQConvolutionEngine); the audio thread adopts them without waiting. prepareToPlay builds them for a
// new rate or block size while no block runs.
class VQConvolutionProcessor final : public VQModulatableProcessorBase
{
public:
    explicit VQConvolutionProcessor (std::shared_ptr<VQEffectSetting> effectSetting);
    ~VQConvolutionProcessor() override;

    const juce::String getName() const override { return "Convolution"; }
    void prepareToPlay (double sampleRate, int maxBlockSize) noexcept override;
    bool supportsMonoOutput() const noexcept override { return false; }
    bool hasModulation (const VQModulationData&, const VQEffectScope&) const noexcept override { return false; }

    [[nodiscard]] const VQConvolutionEngine& getEngine() const noexcept { return engine; }

protected:
    void updateFromSetting (const VQEffectSetting::Parameters& parameters) override;
    bool storeParameter (BindingParameter parameter, float value) noexcept override;
    void adoptSettings() noexcept override {}
    void applyModulation (const VQModulationData::SubBlock*, const VQEffectScope&) noexcept override {}
    void processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept override;

private:
    VQConvolutionEngine engine;
};
