/*
 * Limits pitch shift and mix at two points: storeParameter limits what the setting supplies before
 * it reaches the atomics, and applyModulation limits the modulated result again. VQStkPitchShifter
 * passes values on without a range check, so they have to arrive limited. currentMix is the mix in
 * use, written by adoptSettings and applyModulation and read by processRange to decide whether to
 * run the shifter.
 */
#include "engine/effects/VQStkPitchShiftProcessor.h"

namespace
{
float limitSemitones (float v) noexcept
{
    // Two octaves either way, a pitch ratio of 0.25 .. 4.
    return juce::jlimit (-24.0f, 24.0f, v);
}

float limitMix (float v) noexcept
{
    return juce::jlimit (0.0f, 1.0f, v);
}
} // namespace

VQStkPitchShiftProcessor::VQStkPitchShiftProcessor (std::shared_ptr<VQEffectSetting> effectSetting)
{
    setEffectSetting (std::move (effectSetting));
}

VQStkPitchShiftProcessor::~VQStkPitchShiftProcessor() = default;

void VQStkPitchShiftProcessor::prepareToPlay (double sampleRate, int maxBlockSize) noexcept
{
    if (sampleRate <= 0.0 || maxBlockSize < 1)
        return;
    // The shifter works in samples: the rate only goes into the play configuration, never into STK's
    // process-wide rate, which other instances' effects would hear.
    const auto outputs = channelCount == 1 && supportsMonoOutput() ? 1 : 2;
    // processRange takes its channel count from this configuration, so it has to be set before
    // blocks run. One channel in gives one out; any other count gives two outputs.
    setPlayConfigDetails (channelCount, outputs, sampleRate, maxBlockSize);
    // Clears the delay lines, which would otherwise play audio from before this call.
    shifter.reset();
    adoptSettings(); // no block runs now
}

void VQStkPitchShiftProcessor::reset() noexcept
{
    shifter.reset();
}

bool VQStkPitchShiftProcessor::hasModulation (const VQModulationData& modulation,
                                              const VQEffectScope& scope) const noexcept
{
    return isAnyModulated (modulation, scope, { BindingParameter::fxMix, BindingParameter::fxPitchShift });
}

void VQStkPitchShiftProcessor::updateFromSetting (const VQEffectSetting::Parameters& p)
{
    using P = BindingParameter;
    storeParameter (P::fxPitchShift, p.pitchShift);
    storeParameter (P::fxMix, p.mix);
}

// A false result means the parameter is neither of the two held here and nothing changed.
bool VQStkPitchShiftProcessor::storeParameter (BindingParameter parameter, float value) noexcept
{
    using P = BindingParameter;
    if (parameter == P::fxPitchShift)
        semitones.store (limitSemitones (value));
    else if (parameter == P::fxMix)
        mix.store (limitMix (value));
    else
        return false;
    return true;
}

void VQStkPitchShiftProcessor::adoptSettings() noexcept
{
    // Kept here as well as passed on, since the shifter offers no way to read its mix back.
    currentMix = mix.load();
    shifter.setMix (currentMix);
    shifter.setSemitones (semitones.load());
}

void VQStkPitchShiftProcessor::applyModulation (const VQModulationData::SubBlock* records,
                                                const VQEffectScope& scope) noexcept
{
    // Both are written even when no record matched, which restores the setting's values.
    currentMix = limitMix (modulatedValue (records, scope, BindingParameter::fxMix, mix.load()));
    shifter.setMix (currentMix);
    // Modulation can carry a limited base out of range: a result of 30 semitones is cut to 24.
    shifter.setSemitones (
        limitSemitones (modulatedValue (records, scope, BindingParameter::fxPitchShift, semitones.load())));
}

void VQStkPitchShiftProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    // Tests the mix in use, so modulation that raises a mix of 0 brings the shifter in.
    if (isDisabledWhenNotInUse() && currentMix < 0.00001f)
        return;
    shifter.process (buffer, getTotalNumInputChannels(), start, count);
}
