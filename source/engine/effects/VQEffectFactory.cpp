#include "engine/effects/VQEffectFactory.h"

#include "engine/effects/VQEQProcessor.h"
#include "engine/effects/VQFilterProcessor.h"
#include "engine/effects/VQGainProcessor.h"
#include "engine/effects/VQOnePoleLowPassFilterProcessor.h"

juce::String VQEffectFactory::nameFor (EffectType type)
{
    switch (type)
    {
        case EffectType::chorus:
            return "Chorus";
        case EffectType::convolution:
            return "Convolution";
        case EffectType::delay:
            return "Delay";
        case EffectType::gain:
            return "Gain";
        case EffectType::lowpass:
        case EffectType::bandpass:
        case EffectType::highpass:
            return "Filter";
        case EffectType::onePoleLowpass:
            return "OnePoleLowPass";
        case EffectType::phaser:
            return "Phaser";
        case EffectType::reverb:
            return "Reverb";
        case EffectType::waveFolder:
            return "WaveFolder";
        case EffectType::waveShaper:
            return "WaveShaper";
        case EffectType::eq:
        case EffectType::eqNotch:
            return "EQ";
        case EffectType::pitchShift:
            return "PitchShift";
        case EffectType::none:
        case EffectType::limiter:
            break;
    }
    return {};
}

std::shared_ptr<VQModulatableProcessorBase> VQEffectFactory::create (std::shared_ptr<VQEffectSetting> setting,
                                                                     VQTempoManager& tempo)
{
    juce::ignoreUnused (tempo); // for the delay
    if (setting == nullptr)
        return nullptr;

    switch (setting->getType())
    {
        case EffectType::gain:
            return std::make_shared<VQGainProcessor> (std::move (setting));
        case EffectType::lowpass:
        case EffectType::bandpass:
        case EffectType::highpass:
            return std::make_shared<VQFilterProcessor> (std::move (setting));
        case EffectType::onePoleLowpass:
            return std::make_shared<VQOnePoleLowPassFilterProcessor> (std::move (setting));
        case EffectType::eq:
        case EffectType::eqNotch:
            return std::make_shared<VQEQProcessor> (std::move (setting));
        case EffectType::none:
        case EffectType::chorus:
        case EffectType::convolution:
        case EffectType::delay:
        case EffectType::limiter:
        case EffectType::phaser:
        case EffectType::reverb:
        case EffectType::waveFolder:
        case EffectType::waveShaper:
        case EffectType::pitchShift:
            break;
    }
    return nullptr;
}
