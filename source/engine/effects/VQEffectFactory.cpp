/*
 * Two parallel switches over the effect type: one gives the name a chain compares with the
 * processor already in a slot, the other builds a processor. VQEffectsChain::rebuild asks for the
 * name first and comes to create only when the slot's processor can't be kept. The two have to
 * agree with each other and with each processor's getName: a name that differs would make every
 * rebuild replace the processor and lose its state.
 */
#include "engine/effects/VQEffectFactory.h"

#include "engine/effects/VQChorusProcessor.h"
#include "engine/effects/VQConvolutionProcessor.h"
#include "engine/effects/VQDelayProcessor.h"
#include "engine/effects/VQEQProcessor.h"
#include "engine/effects/VQFilterProcessor.h"
#include "engine/effects/VQGainProcessor.h"
#include "engine/effects/VQOnePoleLowPassFilterProcessor.h"
#include "engine/effects/VQPhaserProcessor.h"
#include "engine/effects/VQReverbProcessor.h"
#include "engine/effects/VQStkPitchShiftProcessor.h"
#include "engine/effects/VQWaveFolderProcessor.h"
#include "engine/effects/VQWaveShaperProcessor.h"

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
        // One name for three types, since VQFilterProcessor renders them all and takes the type
        // from its setting: a slot going from low-pass to high-pass keeps its processor and its
        // filter state.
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
        // With no default label, a value outside the listed ones also ends at the empty string,
        // which rebuild takes as an empty slot.
        case EffectType::none:
        case EffectType::limiter:
            break;
    }
    return {};
}

std::shared_ptr<VQModulatableProcessorBase> VQEffectFactory::create (std::shared_ptr<VQEffectSetting> setting,
                                                                     VQTempoManager& tempo)
{
    // Has to come before the switch, which reads the type through this pointer.
    if (setting == nullptr)
        return nullptr;

    switch (setting->getType())
    {
        // The type has been read by now, so each case can give its reference to the setting away
        // to the processor.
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
        case EffectType::chorus:
            return std::make_shared<VQChorusProcessor> (std::move (setting));
        case EffectType::convolution:
            return std::make_shared<VQConvolutionProcessor> (std::move (setting));
        // The one case that also needs the tempo manager.
        case EffectType::delay:
            return std::make_shared<VQDelayProcessor> (tempo, std::move (setting));
        case EffectType::phaser:
            return std::make_shared<VQPhaserProcessor> (std::move (setting));
        case EffectType::reverb:
            return std::make_shared<VQReverbProcessor> (std::move (setting));
        case EffectType::waveFolder:
            return std::make_shared<VQWaveFolderProcessor> (std::move (setting));
        case EffectType::waveShaper:
            return std::make_shared<VQWaveShaperProcessor> (std::move (setting));
        case EffectType::pitchShift:
            return std::make_shared<VQStkPitchShiftProcessor> (std::move (setting));
        // The same types get an empty name from nameFor, so rebuild has skipped them before it
        // would call here.
        case EffectType::none:
        case EffectType::limiter:
            break;
    }
    return nullptr;
}
