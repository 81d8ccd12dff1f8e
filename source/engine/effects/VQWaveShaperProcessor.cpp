/*
 * Passes drive, output level and drive boost to the shaper and records in current the values last
 * chosen. storeParameter limits the setting's values into atomics; adoptSettings loads them all,
 * while applyModulation forwards only those that differ from the setting. processRange reads
 * current to decide whether shaping can be skipped.
 */
#include "engine/effects/VQWaveShaperProcessor.h"

VQWaveShaperProcessor::VQWaveShaperProcessor (std::shared_ptr<VQEffectSetting> effectSetting)
{
    setEffectSetting (std::move (effectSetting));
}

VQWaveShaperProcessor::~VQWaveShaperProcessor() = default;

void VQWaveShaperProcessor::prepareToPlay (double sampleRate, int maxBlockSize) noexcept
{
    adoptSettings(); // no block runs now; prepare then snaps the glides to these values
    // The shaper renders no more channels than it is prepared for, and at most two.
    shaper.prepare (sampleRate, maxBlockSize, channelCount);
}

void VQWaveShaperProcessor::reset() noexcept
{
    shaper.reset();
}

bool VQWaveShaperProcessor::hasModulation (const VQModulationData& modulation,
                                           const VQEffectScope& scope) const noexcept
{
    // The quality switch is not listed, because applyModulation does not touch it.
    return isAnyModulated (
        modulation, scope,
        { BindingParameter::fxDrive, BindingParameter::fxOutputLevel, BindingParameter::fxDriveBoost });
}

void VQWaveShaperProcessor::updateFromSetting (const VQEffectSetting::Parameters& p)
{
    using P = BindingParameter;
    storeParameter (P::fxDrive, p.drive);
    storeParameter (P::fxOutputLevel, p.outputLevel);
    storeParameter (P::fxDriveBoost, p.driveBoost);
    // A switch with no range to limit, so it is stored directly and not through storeParameter.
    highQuality.store (p.highQuality);
}

bool VQWaveShaperProcessor::storeParameter (BindingParameter parameter, float value) noexcept
{
    using P = BindingParameter;
    // Values out of range are stored at the nearest limit: a drive of 2000 becomes 1000. Any
    // parameter but these three returns false and stores nothing.
    if (parameter == P::fxDrive)
        drive.store (juce::jlimit (0.0f, 1000.0f, value));
    else if (parameter == P::fxOutputLevel)
        outputLevel.store (juce::jlimit (0.0f, 10.0f, value));
    else if (parameter == P::fxDriveBoost)
        driveBoost.store (juce::jlimit (0.0f, 1.0f, value));
    else
        return false;
    return true;
}

void VQWaveShaperProcessor::adoptSettings() noexcept
{
    // The braces fill the fields in the order drive, output level, drive boost, as in
    // applyModulation; all are floats, so a wrong order would compile.
    current = { drive.load(), outputLevel.load(), driveBoost.load() };
    shaper.setDrive (current.drive);
    shaper.setOutputLevel (current.outputLevel);
    shaper.setDriveBoost (current.driveBoost);
    // applyModulation leaves the quality alone, so a change of it gets to the shaper through this
    // call.
    shaper.setHighQuality (highQuality.load());
}

void VQWaveShaperProcessor::applyModulation (const VQModulationData::SubBlock* records,
                                             const VQEffectScope& scope) noexcept
{
    const Values stored{ drive.load(), outputLevel.load(), driveBoost.load() };
    // current takes all three values, whether or not they differ from the setting's, since
    // processRange judges by them.
    current.drive = modulatedValue (records, scope, BindingParameter::fxDrive, stored.drive);
    current.outputLevel = modulatedValue (records, scope, BindingParameter::fxOutputLevel, stored.outputLevel);
    current.driveBoost = modulatedValue (records, scope, BindingParameter::fxDriveBoost, stored.driveBoost);
    // A value back at the setting's leaves its glide heading where the last modulation sent it.
    if (! juce::exactlyEqual (current.drive, stored.drive))
        shaper.setDrive (current.drive);
    if (! juce::exactlyEqual (current.outputLevel, stored.outputLevel))
        shaper.setOutputLevel (current.outputLevel);
    if (! juce::exactlyEqual (current.driveBoost, stored.driveBoost))
        shaper.setDriveBoost (current.driveBoost);
}

void VQWaveShaperProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    // At drive 1, boost 0 and level 1 the shaper's formula comes down to tanh of the input; where
    // skipping is allowed, the samples are left unshaped instead. current includes modulation, so
    // a drive modulated to 1.5 brings the shaper in even when the setting's drive is 1.
    const auto inaudible = juce::exactlyEqual (current.drive, 1.0f) && juce::exactlyEqual (current.driveBoost, 0.0f) &&
                           juce::exactlyEqual (current.outputLevel, 1.0f);
    if (isDisabledWhenNotInUse() && inaudible)
        return;
    shaper.process (buffer, start, count);
}
