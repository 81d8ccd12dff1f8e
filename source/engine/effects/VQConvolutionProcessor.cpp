/*
 * Hands the mix and the impulse file to the convolution engine, which holds the effect's state and
 * renders ranges in place.
 */
#include "engine/effects/VQConvolutionProcessor.h"

VQConvolutionProcessor::VQConvolutionProcessor (std::shared_ptr<VQEffectSetting> effectSetting)
{
    setEffectSetting (std::move (effectSetting));
}

VQConvolutionProcessor::~VQConvolutionProcessor() = default;

void VQConvolutionProcessor::prepareToPlay (double sampleRate, int maxBlockSize) noexcept
{
    engine.prepare (sampleRate, maxBlockSize);
}

void VQConvolutionProcessor::updateFromSetting (const VQEffectSetting::Parameters& p)
{
    engine.setMix (p.mix);
    engine.loadImpulse (p.irFile);
}

bool VQConvolutionProcessor::storeParameter (BindingParameter parameter, float value) noexcept
{
    using P = BindingParameter;
    // Only the mix can change by itself; the impulse file comes with a full setting update.
    if (parameter != P::fxMix)
        return false;
    engine.setMix (value);
    return true;
}

void VQConvolutionProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    // At zero mix the flag saves the convolution, and the range keeps its audio unchanged.
    if (isDisabledWhenNotInUse() && engine.getMix() < 0.00001f)
        return;
    engine.process (buffer, start, count);
}
