/*
 * Drives the delay unit from the effect setting, the host tempo and modulation. Setting values and
 * tempo are kept in atomics; adoptSettings turns them into unit parameters, with delaySeconds
 * converting a division index to seconds. A tempo change takes effect in processRange, which
 * compares the stored tempo with the one last used before it renders.
 */
#include "engine/effects/VQDelayProcessor.h"

#include "foundation/VQTempoSync.h"

VQDelayProcessor::VQDelayProcessor (VQTempoManager& tempoManager, std::shared_ptr<VQEffectSetting> effectSetting)
    : tempo (tempoManager)
{
    // Seeded from the manager, so the first adoption works with its current tempo and not the
    // default.
    bpm.store (tempo.getTempo());
    tempo.addListener (this);
    setEffectSetting (std::move (effectSetting));
}

VQDelayProcessor::~VQDelayProcessor()
{
    // Pairs with addListener in the constructor. The manager is held by reference and used here,
    // so it must outlive this processor.
    tempo.removeListener (this);
}

float VQDelayProcessor::delaySeconds (bool isMusicalTime, float settingDelayTime, float bpm) noexcept
{
    if (! isMusicalTime)
        return settingDelayTime;
    // In musical time the setting is an index carried in a float: 3.7 becomes 3, 250 becomes 100,
    // and NaN or infinity becomes 0. The limit comes before the cast because converting an
    // out-of-range float to int is undefined. A tempo of 0 or less falls back to the default.
    const auto index = std::isfinite (settingDelayTime) ? (int) juce::jlimit (-1.0f, 100.0f, settingDelayTime) : 0;
    return (float) VQTempoSync::secondsForDivisionIndex (index, bpm > 0.0f ? bpm : VQTempoManager::defaultBpm);
}

void VQDelayProcessor::prepareToPlay (double sampleRate, int maxBlockSize) noexcept
{
    // No block runs now: the setting's delay is in place before prepare snaps the glides to it, so a
    // new delay does not glide there from the defaults.
    adoptSettings();
    unit.prepare (sampleRate, maxBlockSize);
}

void VQDelayProcessor::reset() noexcept
{
    unit.reset();
}

bool VQDelayProcessor::hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept
{
    return isAnyModulated (modulation, scope,
                           { BindingParameter::fxWetLevel, BindingParameter::fxDelayTime,
                             BindingParameter::fxStereoOffset, BindingParameter::fxFeedback });
}

void VQDelayProcessor::tempoChanged (float newBpm, float)
{
    bpm.store (newBpm);
}

void VQDelayProcessor::updateFromSetting (const VQEffectSetting::Parameters& p)
{
    using P = BindingParameter;
    musicalTime.store (p.delayTimeFormat);
    storeParameter (P::fxWetLevel, p.wetLevel);
    storeParameter (P::fxDelayTime, p.delayTime);
    storeParameter (P::fxStereoOffset, p.stereoOffset); // a setting's offset may be negative
    storeParameter (P::fxFeedback, p.feedback);
}

bool VQDelayProcessor::storeParameter (BindingParameter parameter, float value) noexcept
{
    using P = BindingParameter;
    // Time and offset are stored as given: the time may be a division index, where a limit in
    // seconds would be wrong, and the unit limits the channel delays it derives from them.
    if (parameter == P::fxWetLevel)
        wetLevel.store (juce::jlimit (0.0f, 1.0f, value));
    else if (parameter == P::fxDelayTime)
        settingDelayTime.store (value);
    else if (parameter == P::fxStereoOffset)
        settingStereoOffset.store (value);
    else if (parameter == P::fxFeedback)
        settingFeedback.store (juce::jlimit (0.0f, 1.0f, value));
    else
        return false;
    return true;
}

void VQDelayProcessor::adoptDelayTime() noexcept
{
    // Loaded once, so the remembered tempo is the one this delay was computed with, even if
    // tempoChanged stores another meanwhile. Otherwise processRange could miss that change.
    adoptedBpm = bpm.load();
    unit.setDelayTime (delaySeconds (musicalTime.load(), settingDelayTime.load(), adoptedBpm));
}

void VQDelayProcessor::adoptSettings() noexcept
{
    unit.setWet (wetLevel.load());
    adoptDelayTime();
    unit.setStereoOffset (settingStereoOffset.load());
    unit.setFeedback (settingFeedback.load());
}

void VQDelayProcessor::applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept
{
    // A modulated time is always seconds, also in musical_time, where the running value starts at
    // the division index. A modulated offset never goes below 0.
    if (const auto m = wetLevel.load(), v = modulatedValue (records, scope, BindingParameter::fxWetLevel, m);
        ! juce::exactlyEqual (v, m))
        unit.setWet (juce::jlimit (0.0f, 1.0f, v));
    // The limits match the unit's own range of 1 ms to 10 s, so a modulated 12 becomes 10 seconds.
    if (const auto m = settingDelayTime.load(), v = modulatedValue (records, scope, BindingParameter::fxDelayTime, m);
        ! juce::exactlyEqual (v, m))
        unit.setDelayTime (juce::jlimit (0.001f, 10.0f, v));
    if (const auto m = settingStereoOffset.load(),
        v = modulatedValue (records, scope, BindingParameter::fxStereoOffset, m);
        ! juce::exactlyEqual (v, m))
        unit.setStereoOffset (juce::jlimit (0.0f, 5.0f, v));
    if (const auto m = settingFeedback.load(), v = modulatedValue (records, scope, BindingParameter::fxFeedback, m);
        ! juce::exactlyEqual (v, m))
        unit.setFeedback (juce::jlimit (0.0f, 1.0f, v));
}

void VQDelayProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    if (isDisabledWhenNotInUse() && wetLevel.load() < 0.00001f)
        return;
    // A range skipped above leaves adoptedBpm as it was, so a tempo change during the pause is
    // picked up by the next range that renders. With a time in seconds the result does not depend
    // on the tempo, and the unit ignores an unchanged time.
    if (! juce::exactlyEqual (bpm.load(), adoptedBpm))
        adoptDelayTime();
    unit.process (buffer, start, count);
}
