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

void VQConvolutionProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    if (isDisabledWhenNotInUse() && engine.getMix() < 0.00001f)
        return;
    engine.process (buffer, start, count);
}
