/*
 * Smooths up to two channels with a recursive one-pole filter whose coefficients are recomputed
 * only when the cutoff or rate changes. A cutoff arrives from the setting, from a note start or
 * from modulation, and passes through limitCutoff before it reaches both filters. The setting and
 * the note replace the member cutoff, while modulation reads it as its base and changes the
 * filters alone. The rate must be prepared first, since the limits and coefficients depend on it.
 */
#include "engine/effects/VQOnePoleLowPassFilterProcessor.h"

#include <cmath>

void VQOnePoleLowPassFilterProcessor::OnePoleLowPass::setSampleRate (float newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    nyquist = newSampleRate * 0.5f;
    // Recomputed here because setCutoff returns early when the cutoff is unchanged, which would
    // leave coefficients of the old rate. For 1000 Hz at 44100 Hz, a1 is about 0.867 and b0 about
    // 0.133; their sum of 1 keeps a constant signal at its level.
    a1 = std::exp (-juce::MathConstants<double>::twoPi * cutoff / sampleRate);
    b0 = 1.0 - a1;
}

void VQOnePoleLowPassFilterProcessor::OnePoleLowPass::setCutoff (double hz) noexcept
{
    if (juce::exactlyEqual (hz, cutoff))
        return;
    cutoff = juce::jmin ((double) nyquist, juce::jmax (1.0, hz));
    a1 = std::exp (-juce::MathConstants<double>::twoPi * cutoff / sampleRate);
    b0 = 1.0 - a1;
}

VQOnePoleLowPassFilterProcessor::VQOnePoleLowPassFilterProcessor (std::shared_ptr<VQEffectSetting> s)
{
    setEffectSetting (std::move (s));
}

VQOnePoleLowPassFilterProcessor::~VQOnePoleLowPassFilterProcessor() = default;

void VQOnePoleLowPassFilterProcessor::prepareToPlay (double sampleRate, int maxBlockSize) noexcept
{
    if (sampleRate <= 0.0 || maxBlockSize <= 0)
        return;
    setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
    for (auto& f : filters)
        f.setSampleRate ((float) sampleRate);
    // Stored before adoptSettings, whose limitCutoff reads it. At 44100 Hz the limit is 22040 Hz,
    // so a setting of 22050 becomes 22040 and one of 20 becomes 60.
    maxCutoff.store ((float) (sampleRate * 0.5 - 10.0));
    adoptSettings();
}

void VQOnePoleLowPassFilterProcessor::reset() noexcept
{
    for (auto& f : filters)
        f.state = 0.0;
}

bool VQOnePoleLowPassFilterProcessor::hasModulation (const VQModulationData& modulation,
                                                     const VQEffectScope& scope) const noexcept
{
    return isAnyModulated (modulation, scope, { BindingParameter::fxFilterFrequency });
}

float VQOnePoleLowPassFilterProcessor::limitCutoff (float hz) const noexcept
{
    return hz < minCutoff ? minCutoff : juce::jmin (getMaxCutoff(), hz);
}

void VQOnePoleLowPassFilterProcessor::setFilterCutoff (double hz) noexcept
{
    for (auto& f : filters)
        f.setCutoff (hz);
}

void VQOnePoleLowPassFilterProcessor::updateFromSetting (const VQEffectSetting::Parameters& p)
{
    // Limited at adoption, against the rate prepared by then.
    storeParameter (BindingParameter::fxFilterFrequency, p.frequency);
}

bool VQOnePoleLowPassFilterProcessor::storeParameter (BindingParameter parameter, float value) noexcept
{
    using P = BindingParameter;
    if (parameter != P::fxFilterFrequency)
        return false;
    settingCutoff.store (value);
    return true;
}

void VQOnePoleLowPassFilterProcessor::adoptSettings() noexcept
{
    cutoff = limitCutoff (settingCutoff.load());
    setFilterCutoff (cutoff);
}

// The note's cutoff becomes the base for modulation and holds until the next settings adoption
// replaces it. Adopt pending settings before calling this, or the next sub-block overwrites the
// note's value.
void VQOnePoleLowPassFilterProcessor::setNoteCutoff (float hz) noexcept
{
    cutoff = limitCutoff (hz);
    setFilterCutoff (cutoff);
}

void VQOnePoleLowPassFilterProcessor::applyModulation (const VQModulationData::SubBlock* records,
                                                       const VQEffectScope& scope) noexcept
{
    if (records == nullptr)
        return;
    // Starts from the member cutoff and not from the filter's present one, so modulation does not
    // build up from one sub-block to the next.
    const auto hz = limitCutoff (modulatedValue (records, scope, BindingParameter::fxFilterFrequency, cutoff));
    // Both filters get the same cutoff, so the first stands for both; an unchanged value saves the
    // exponentials.
    if (! juce::exactlyEqual ((double) hz, filters[0].cutoff))
        setFilterCutoff (hz);
}

void VQOnePoleLowPassFilterProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    for (int ch = 0; ch < juce::jmin (channelCount, buffer.getNumChannels()); ++ch)
    {
        auto& f = filters[(size_t) ch];
        auto* samples = buffer.getWritePointer (ch, start);
        for (int i = 0; i < count; ++i)
        {
            // The state carries over between calls, so splitting a block into sub-blocks leaves no
            // seam in the output.
            f.state = f.b0 * samples[i] + f.a1 * f.state;
            samples[i] = (float) f.state;
        }
    }
}
