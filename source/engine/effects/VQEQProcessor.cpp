/*
 * Filters up to two channels with one peak or notch band. Settings wait in atomics until
 * adoptSettings limits the frequency and copies them to plain working values; applyModulation
 * starts from those copies. Both end in setParameters, which redesigns the filters only when
 * something changed. Until a first design exists, processRange leaves the audio untouched.
 */
#include "engine/effects/VQEQProcessor.h"

#include <cmath>

VQEQProcessor::VQEQProcessor (std::shared_ptr<VQEffectSetting> s)
{
    setEffectSetting (std::move (s));
}

VQEQProcessor::~VQEQProcessor() = default;

void VQEQProcessor::prepareToPlay (double newSampleRate, int maxBlockSize) noexcept
{
    // An unusable rate or block size keeps the previous preparation in force.
    if (newSampleRate <= 0.0 || maxBlockSize <= 0)
        return;
    setRateAndBufferSizeDetails (newSampleRate, maxBlockSize);
    sampleRate = newSampleRate;
    leftFilter.reset();
    rightFilter.reset();
    // The ceiling sits 10 Hz below Nyquist: 23990 Hz at a rate of 48000.
    maxFrequency.store ((float) (newSampleRate * 0.5 - 10.0));
    // Limited again here: a frequency kept from a higher rate would sit above the new Nyquist.
    adoptSettings();
}

void VQEQProcessor::reset() noexcept
{
    leftFilter.reset();
    rightFilter.reset();
}

bool VQEQProcessor::hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept
{
    return isAnyModulated (
        modulation, scope,
        { BindingParameter::fxFilterFrequency, BindingParameter::fxFilterQ, BindingParameter::fxFilterGain });
}

double VQEQProcessor::limitFrequency (double hz) const noexcept
{
    return hz < minFrequency ? minFrequency : juce::jmin ((double) maxFrequency.load(), hz);
}

void VQEQProcessor::setParameters (Design newDesign, double rate, double hz, double newQ, double newGain) noexcept
{
    // Identical values return early, which saves the trigonometry and keeps numCoefficientUpdates
    // a count of real redesigns.
    if ((int) newDesign == lastDesign && juce::exactlyEqual (rate, lastSampleRate) &&
        juce::exactlyEqual (hz, lastFrequency) && juce::exactlyEqual (newQ, lastQ) &&
        juce::exactlyEqual (newGain, lastGain))
        return;
    // Checked before the last values are written, so a refused call is not remembered as a
    // finished design.
    if (rate <= 0.0)
        return;

    lastDesign = (int) newDesign;
    lastSampleRate = rate;
    lastFrequency = hz;
    lastQ = newQ;
    lastGain = newGain;
    ++numCoefficientUpdates;

    juce::IIRCoefficients c;
    if (newDesign == Design::peak)
    {
        // The stored gain may be 0, but the peak design divides by a term taken from the gain, so
        // a small floor replaces it here.
        c = juce::IIRCoefficients::makePeakFilter (rate, hz, newQ, (float) juce::jmax (minDesignGain, newGain));
    }
    else
    {
        // Notch by bilinear transform; the gain plays no part. At a quarter of the rate k is 1, so
        // with a Q of 1 norm is 1/3, b0 is 2/3, b1 is 0 and the last coefficient is 1/3: silence
        // at the centre, unity gain at DC.
        const auto k = 1.0 / std::tan (juce::MathConstants<double>::pi * hz / rate);
        const auto kk = k * k;
        const auto norm = 1.0 / (1.0 + k / newQ + kk);
        const auto b0 = (1.0 + kk) * norm;
        const auto b1 = 2.0 * (1.0 - kk) * norm;
        // Already normalised: a0 is 1.
        c = juce::IIRCoefficients (b0, b1, b0, 1.0, b1, (1.0 - k / newQ + kk) * norm);
    }
    // Both channels share the coefficients but keep separate filter histories.
    leftFilter.setCoefficients (c);
    rightFilter.setCoefficients (c);
}

void VQEQProcessor::updateFromSetting (const VQEffectSetting::Parameters& p)
{
    // Types other than the notch are treated as a peak.
    settingDesign.store ((int) (p.type == EffectType::eqNotch ? Design::notch : Design::peak));
    using P = BindingParameter;
    storeParameter (P::fxFilterFrequency, p.frequency); // limited at adoption, against the rate prepared by then
    storeParameter (P::fxFilterQ, p.q);
    storeParameter (P::fxFilterGain, p.gain);
}

bool VQEQProcessor::storeParameter (BindingParameter parameter, float value) noexcept
{
    using P = BindingParameter;
    if (parameter == P::fxFilterFrequency)
        settingFrequency.store (value);
    else if (parameter == P::fxFilterQ)
        settingQ.store (juce::jlimit (minQ, maxQ, (double) value));
    else if (parameter == P::fxFilterGain)
        settingGain.store (juce::jlimit (0.0, maxGain, (double) value));
    else
        return false;
    return true;
}

void VQEQProcessor::adoptSettings() noexcept
{
    // These copies hold the adopted setting, and modulation does not write to them.
    design = (Design) settingDesign.load();
    frequency = limitFrequency (settingFrequency.load());
    q = settingQ.load();
    gain = settingGain.load();
    setParameters (design, sampleRate, frequency, q, gain);
}

void VQEQProcessor::applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept
{
    if (records == nullptr)
        return;
    // Starting from the adopted values each time keeps modulation from adding up across calls. The
    // results are limited again, as modulation can push them past the setting's range.
    const auto hz = limitFrequency (modulatedValue (records, scope, BindingParameter::fxFilterFrequency, frequency));
    const auto newQ =
        juce::jlimit (minQ, maxQ, (double) modulatedValue (records, scope, BindingParameter::fxFilterQ, q));
    const auto newGain =
        juce::jlimit (0.0, maxGain, (double) modulatedValue (records, scope, BindingParameter::fxFilterGain, gain));
    setParameters (design, sampleRate, hz, newQ, newGain);
}

void VQEQProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    // A mono buffer runs through the left filter only.
    const auto channels = juce::jmin (channelCount, buffer.getNumChannels());
    if (channels == 0 || lastDesign < 0)
        return; // no coefficients yet: audio passes unchanged
    leftFilter.processSamples (buffer.getWritePointer (0, start), count);
    if (channels > 1)
        rightFilter.processSamples (buffer.getWritePointer (1, start), count);
}
