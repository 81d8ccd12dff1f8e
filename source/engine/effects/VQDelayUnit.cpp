/*
 * Renders a stereo feedback delay with gliding times. Delay time and stereo offset become limited
 * seconds per channel in updateChannelDelays, then whole-sample targets in updateTargets; process
 * follows the smoothers towards those targets sample by sample. prepare must come first, since it
 * sizes the line and the glides for the rate.
 */
#include "engine/effects/VQDelayUnit.h"

#include <cmath>

namespace
{
int lineLengthFor (float sampleRate)
{
    // The longest delay at 48 kHz needs 480000 samples, plus one.
    return (int) std::ceil (VQDelayUnit::maxDelaySeconds * sampleRate) + 1;
}
} // namespace

VQDelayUnit::VQDelayUnit()
    : delayLine (lineLengthFor (44100.0f))
{
    updateChannelDelays();
}

void VQDelayUnit::prepare (double newSampleRate, int blockSize)
{
    sampleRate = (float) newSampleRate;
    delayLine.setMaximumDelayInSamples (lineLengthFor (sampleRate));
    delayLine.prepare ({ newSampleRate, (juce::uint32) juce::jmax (1, blockSize), 2 });
    // The delays in seconds stay, but their sample counts depend on the new rate.
    updateTargets();
    for (auto* smoother : { &leftDelaySamples, &rightDelaySamples })
    {
        // The glide length is a step count, 9600 at 48 kHz. Current and target are then made
        // equal, so playback does not open with a glide.
        smoother->reset ((int) std::floor (0.2 * newSampleRate));
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());
    }
    prepared = true;
}

void VQDelayUnit::reset() noexcept
{
    delayLine.reset();
}

void VQDelayUnit::setDelayTime (float seconds) noexcept
{
    if (juce::exactlyEqual (seconds, delayTime))
        return;
    delayTime = seconds;
    updateChannelDelays();
}

void VQDelayUnit::setStereoOffset (float seconds) noexcept
{
    if (juce::exactlyEqual (seconds, stereoOffset))
        return;
    stereoOffset = seconds;
    updateChannelDelays();
}

void VQDelayUnit::updateChannelDelays() noexcept
{
    const auto limit = [] (float seconds)
    { return juce::jlimit ((float) minDelaySeconds, (float) maxDelaySeconds, seconds); };
    // Limited per channel after the split: a delay of 0.01 s with an offset of 0.05 s gives -0.015
    // s on the left, raised to 0.001 s, and 0.035 s on the right.
    leftDelay = limit (delayTime - 0.5f * stereoOffset);
    rightDelay = limit (delayTime + 0.5f * stereoOffset);
    updateTargets();
}

void VQDelayUnit::updateTargets() noexcept
{
    leftTargetSamples = juce::roundToInt (leftDelay * sampleRate);
    rightTargetSamples = juce::roundToInt (rightDelay * sampleRate);
    // A change that rounds to the same whole sample leaves the glide alone.
    if (! juce::exactlyEqual ((float) leftTargetSamples, leftDelaySamples.getTargetValue()))
        leftDelaySamples.setTargetValue ((float) leftTargetSamples);
    if (! juce::exactlyEqual ((float) rightTargetSamples, rightDelaySamples.getTargetValue()))
        rightDelaySamples.setTargetValue ((float) rightTargetSamples);
}

void VQDelayUnit::process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    const auto numChannels = prepared ? juce::jmin (2, buffer.getNumChannels()) : 0;
    for (int c = 0; c < numChannels; ++c)
    {
        // Each channel has its own smoother, so finishing the left range before the right does not
        // disturb the right glide.
        auto& smoother = c == 0 ? leftDelaySamples : rightDelaySamples;
        auto* samples = buffer.getWritePointer (c, start);
        for (int i = 0; i < count; ++i)
        {
            const auto x = samples[i];
            const auto d = smoother.getNextValue();
            // Pop before push: a delay of d samples then returns the sample pushed d calls ago.
            const auto y = delayLine.popSample (c, d >= 0.0f ? d : -1.0f);
            delayLine.pushSample (c, std::tanh (x + feedback * y));
            // The dry signal stays at full level; wet scales only the delayed part.
            samples[i] = x + wet * y;
        }
    }
}
