/*
 * Runs a state-variable filter whose values pass through three stages. The setting's thread stores
 * them in atomics, adoptSettings copies them to the audio thread's `cutoff` and `resonance`, and
 * applyModulation derives the filter's actual values from those two. A note's velocity values
 * replace the middle stage, so modulation starts from them while the atomics keep the setting's
 * own.
 */
#include "engine/effects/VQFilterProcessor.h"

VQFilterProcessor::VQFilterProcessor (std::shared_ptr<VQEffectSetting> s)
{
    // A provisional rate until prepareToPlay brings the real one; it fits the initial maxCutoff,
    // 44100 / 2 - 10 = 22040.
    filter.prepare ({ 44100.0, 512, (juce::uint32) channelCount });
    setEffectSetting (std::move (s));
}

VQFilterProcessor::~VQFilterProcessor() = default;

void VQFilterProcessor::prepareToPlay (double sampleRate, int maxBlockSize) noexcept
{
    // Unusable values leave the last preparation in force; a rate of 0 would put maxCutoff at -10.
    if (sampleRate <= 0.0 || maxBlockSize <= 0)
        return;
    setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
    filter.prepare ({ sampleRate, (juce::uint32) maxBlockSize, (juce::uint32) channelCount });
    // At 48000 Hz this is 23990. It must be stored before adoptSettings, which reads it through
    // limitCutoff.
    maxCutoff.store ((float) (sampleRate * 0.5 - 10.0));
    // Limited again here: a cutoff kept from a higher rate would sit above the new Nyquist.
    adoptSettings();
}

void VQFilterProcessor::reset() noexcept
{
    filter.reset();
}

bool VQFilterProcessor::hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept
{
    return isAnyModulated (modulation, scope,
                           { BindingParameter::fxFilterFrequency, BindingParameter::fxFilterResonance });
}

float VQFilterProcessor::limitCutoff (float hz) const noexcept
{
    // At 44100 Hz, 30 becomes 60 and 30000 becomes 22040.
    return hz < minCutoff ? minCutoff : juce::jmin (getMaxCutoff(), hz);
}

void VQFilterProcessor::updateFromSetting (const VQEffectSetting::Parameters& p)
{
    // Types other than band-pass and high-pass count as low-pass.
    settingType.store (p.type == EffectType::bandpass ? 1 : p.type == EffectType::highpass ? 2 : 0);
    using P = BindingParameter;
    storeParameter (P::fxFilterFrequency, p.frequency); // limited at adoption, against the rate prepared by then
    storeParameter (P::fxFilterResonance, p.resonance);
}

bool VQFilterProcessor::storeParameter (BindingParameter parameter, float value) noexcept
{
    using P = BindingParameter;
    // The resonance is limited on the way in, as its range is fixed, while the cutoff's upper
    // limit depends on the rate. False tells the caller that the parameter isn't one of this
    // filter's.
    if (parameter == P::fxFilterFrequency)
        settingCutoff.store (value);
    else if (parameter == P::fxFilterResonance)
        settingResonance.store (juce::jlimit (minResonance, maxResonance, value));
    else
        return false;
    return true;
}

void VQFilterProcessor::adoptSettings() noexcept
{
    using Type = juce::dsp::StateVariableTPTFilterType;
    const auto type = settingType.load();
    filter.setType (type == 1 ? Type::bandpass : type == 2 ? Type::highpass : Type::lowpass);
    cutoff = limitCutoff (settingCutoff.load());
    resonance = settingResonance.load();
    filter.setCutoffFrequency (cutoff);
    filter.setResonance (resonance);
}

void VQFilterProcessor::setNoteCutoff (float hz) noexcept
{
    // Goes to the modulation base, not to settingCutoff, so the next adoptSettings brings the
    // setting's value back.
    cutoff = limitCutoff (hz);
    filter.setCutoffFrequency (cutoff);
}

void VQFilterProcessor::setNoteResonance (float value) noexcept
{
    resonance = juce::jlimit (minResonance, maxResonance, value);
    filter.setResonance (resonance);
}

void VQFilterProcessor::applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept
{
    if (records == nullptr)
        return;
    // Starts from `cutoff`, not from the filter's present value, and leaves `cutoff` alone;
    // otherwise modulation would build up from one sub-block to the next.
    const auto hz = limitCutoff (modulatedValue (records, scope, BindingParameter::fxFilterFrequency, cutoff));
    // Setting a cutoff recomputes the filter's coefficients, so an unchanged value is skipped.
    if (! juce::exactlyEqual (hz, filter.getCutoffFrequency()))
        filter.setCutoffFrequency (hz);
    const auto q = juce::jlimit (minResonance, maxResonance,
                                 modulatedValue (records, scope, BindingParameter::fxFilterResonance, resonance));
    if (! juce::exactlyEqual (q, filter.getResonance()))
        filter.setResonance (q);
}

void VQFilterProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    // The filter keeps separate state per channel, so each channel can run through in one go; a
    // mono buffer uses channel 0 alone.
    for (int ch = 0; ch < juce::jmin (channelCount, buffer.getNumChannels()); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch, start);
        for (int i = 0; i < count; ++i)
            samples[i] = filter.processSample (ch, samples[i]);
    }
    // processSample doesn't flush tiny state values itself; left in, they could decay into slow
    // denormals.
    filter.snapToZero();
}
