/*
 * Feeds room size, damping and wet level into the reverb unit. A setting passes through
 * updateFromSetting and storeParameter into atomics, so storing and rendering need not share a
 * thread. adoptSettings or applyModulation then hands the values to the unit, and processRange
 * renders with whatever it last received. The atomics hold the values unlimited, because the unit
 * limits what it is given.
 */
#include "engine/effects/VQReverbProcessor.h"

VQReverbProcessor::VQReverbProcessor (std::shared_ptr<VQEffectSetting> effectSetting)
{
    setEffectSetting (std::move (effectSetting));
    reverb.setParameters (roomSize.load(), damping.load(), wetLevel.load());
}

VQReverbProcessor::~VQReverbProcessor() = default;

void VQReverbProcessor::prepareToPlay (double sampleRate, int maxBlockSize) noexcept
{
    adoptSettings(); // no block runs now; prepare then snaps the reverb's ramps to these values
    reverb.prepare (sampleRate, maxBlockSize);
}

void VQReverbProcessor::reset() noexcept
{
    reverb.reset();
}

// Names the same three parameters that applyModulation reads; the two lists have to stay in step.
bool VQReverbProcessor::hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept
{
    return isAnyModulated (
        modulation, scope,
        { BindingParameter::fxReverbWetLevel, BindingParameter::fxReverbRoomSize, BindingParameter::fxReverbDamping });
}

void VQReverbProcessor::updateFromSetting (const VQEffectSetting::Parameters& p)
{
    using P = BindingParameter;
    storeParameter (P::fxReverbRoomSize, p.roomSize);
    storeParameter (P::fxReverbWetLevel, p.wetLevel);
    storeParameter (P::fxReverbDamping, p.damping);
}

// Returns false, with nothing stored, for a parameter this effect does not have.
bool VQReverbProcessor::storeParameter (BindingParameter parameter, float value) noexcept
{
    using P = BindingParameter;
    if (parameter == P::fxReverbWetLevel)
        wetLevel.store (value);
    else if (parameter == P::fxReverbRoomSize)
        roomSize.store (value);
    else if (parameter == P::fxReverbDamping)
        damping.store (value);
    else
        return false;
    return true;
}

void VQReverbProcessor::adoptSettings() noexcept
{
    reverb.setParameters (roomSize.load(), damping.load(), wetLevel.load());
}

void VQReverbProcessor::applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept
{
    const auto w = wetLevel.load(), r = roomSize.load(), d = damping.load();
    const auto wet = modulatedValue (records, scope, BindingParameter::fxReverbWetLevel, w);
    const auto room = modulatedValue (records, scope, BindingParameter::fxReverbRoomSize, r);
    const auto damp = modulatedValue (records, scope, BindingParameter::fxReverbDamping, d);
    // Three exact matches mean that no value differs from the setting's; the unit then keeps the
    // parameters it last got.
    if (juce::exactlyEqual (wet, w) && juce::exactlyEqual (room, r) && juce::exactlyEqual (damp, d))
        return;
    // The unit takes room size, damping and wet level in that order. All three are floats, so a
    // swap would compile unnoticed.
    reverb.setParameters (room, damp, wet);
}

void VQReverbProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    if (isDisabledWhenNotInUse() && wetLevel.load() < 0.00001f)
        return;
    reverb.process (buffer, start, count);
}
