/*
 * Carries mix, depth and rate from the effect setting to the STK chorus unit. storeParameter
 * limits each value and keeps it in an atomic, adoptSettings copies the atomics into the unit, and
 * applyModulation replaces single values from the modulation records. processRange then runs the
 * unit in place on part of the buffer.
 */
#include "engine/effects/VQChorusProcessor.h"

VQChorusProcessor::VQChorusProcessor (std::shared_ptr<VQEffectSetting> effectSetting)
{
    setEffectSetting (std::move (effectSetting));
}

VQChorusProcessor::~VQChorusProcessor() = default;

void VQChorusProcessor::prepareToPlay (double sampleRate, int) noexcept
{
    // No block runs now: the setting's values go straight to the units, which a new rate rebuilds.
    chorus.prepare (sampleRate);
    adoptSettings();
}

void VQChorusProcessor::reset() noexcept
{
    chorus.reset();
}

bool VQChorusProcessor::hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept
{
    return isAnyModulated (modulation, scope,
                           { BindingParameter::fxMix, BindingParameter::fxModDepth, BindingParameter::fxModRate });
}

void VQChorusProcessor::updateFromSetting (const VQEffectSetting::Parameters& p)
{
    using P = BindingParameter;
    // Going through storeParameter gives a whole setting the same limits as a change of one
    // parameter.
    storeParameter (P::fxMix, p.mix);
    storeParameter (P::fxModRate, p.modRate);
    storeParameter (P::fxModDepth, p.modDepth);
}

bool VQChorusProcessor::storeParameter (BindingParameter parameter, float value) noexcept
{
    using P = BindingParameter;
    // Out-of-range values are limited, not refused: a rate of 12 is stored as 10. A parameter this
    // effect does not have returns false and stores nothing.
    if (parameter == P::fxMix)
        mix.store (juce::jlimit (0.0f, 1.0f, value));
    else if (parameter == P::fxModDepth)
        modDepth.store (juce::jlimit (0.0f, 1.0f, value));
    else if (parameter == P::fxModRate)
        modRate.store (juce::jlimit (0.0f, 10.0f, value));
    else
        return false;
    return true;
}

void VQChorusProcessor::adoptSettings() noexcept
{
    chorus.setMix (mix.load());
    chorus.setModRate (modRate.load());
    chorus.setModDepth (modDepth.load());
}

void VQChorusProcessor::applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept
{
    // Unaddressed values keep whatever the units last had, modulated or not.
    if (const auto m = mix.load(), v = modulatedValue (records, scope, BindingParameter::fxMix, m);
        ! juce::exactlyEqual (v, m))
        chorus.setMix (juce::jlimit (0.0f, 1.0f, v));
    // The running value starts from the stored depth. The result is limited again because
    // modulation can leave the range: 1.3 reaches the unit as 1.
    if (const auto m = modDepth.load(), v = modulatedValue (records, scope, BindingParameter::fxModDepth, m);
        ! juce::exactlyEqual (v, m))
        chorus.setModDepth (juce::jlimit (0.0f, 1.0f, v));
    if (const auto m = modRate.load(), v = modulatedValue (records, scope, BindingParameter::fxModRate, m);
        ! juce::exactlyEqual (v, m))
        chorus.setModRate (juce::jlimit (0.0f, 10.0f, v));
}

void VQChorusProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    // The test reads the stored setting, not the modulated mix. A skipped range keeps its audio as
    // it came in, and the unit does not advance.
    if (isDisabledWhenNotInUse() && mix.load() < 0.00001f)
        return;
    chorus.process (buffer, start, count);
}
