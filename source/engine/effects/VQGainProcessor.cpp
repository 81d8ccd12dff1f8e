/*
 * Multiplies the samples by one factor per range. `level` holds the setting's clamped factor,
 * adoptSettings hands it to `gain`, and applyModulation may replace it there. `gain` serves as the
 * holder of the current factor; processRange does the multiplying itself.
 */
#include "engine/effects/VQGainProcessor.h"

VQGainProcessor::VQGainProcessor (std::shared_ptr<VQEffectSetting> s)
{
    // With no ramp, a new gain is reached at once.
    gain.setRampDurationSeconds (0.0);
    gain.setGainLinear (1.1220185f);
    setEffectSetting (std::move (s));
}

VQGainProcessor::~VQGainProcessor() = default;

void VQGainProcessor::prepareToPlay (double sampleRate, int maxBlockSize) noexcept
{
    if (sampleRate <= 0.0 || maxBlockSize <= 0)
        return;
    setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
    gain.prepare ({ sampleRate, (juce::uint32) maxBlockSize, (juce::uint32) channelCount });
    adoptSettings();
}

void VQGainProcessor::reset() noexcept
{
    gain.reset();
}

bool VQGainProcessor::hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept
{
    return isAnyModulated (modulation, scope, { BindingParameter::level });
}

void VQGainProcessor::updateFromSetting (const VQEffectSetting::Parameters& p)
{
    // Already a factor: 0.5 halves the signal here, while storeParameter reads 0.5 as decibels,
    // about 1.06.
    level.store (juce::jlimit (0.0f, maxGain, p.level));
}

// Converts decibels to a factor: 0 dB gives 1, and -100 dB or less gives 0. 24 dB would be about
// 15.8, which the outer limit cuts to 8.
bool VQGainProcessor::storeParameter (BindingParameter parameter, float value) noexcept
{
    using P = BindingParameter;
    if (parameter != P::level)
        return false;
    // The element's `level` is decibels, as a plain number too.
    level.store (juce::jlimit (
        0.0f, maxGain, value > -100.0f ? juce::Decibels::decibelsToGain (juce::jmin (value, 24.0f), -100.0f) : 0.0f));
    return true;
}

void VQGainProcessor::adoptSettings() noexcept
{
    gain.setGainLinear (level.load());
}

void VQGainProcessor::applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept
{
    if (records == nullptr)
        return;
    // Starts from `level`, not from the gain now in force, so modulation doesn't compound over
    // sub-blocks.
    const auto value = juce::jlimit (0.0f, maxGain, modulatedValue (records, scope, BindingParameter::level, level));
    if (! juce::exactlyEqual (value, gain.getGainLinear()))
        gain.setGainLinear (value);
}

void VQGainProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    const auto factor = gain.getGainLinear();
    for (int ch = 0; ch < juce::jmin (channelCount, buffer.getNumChannels()); ++ch)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch, start), factor, count);
}
