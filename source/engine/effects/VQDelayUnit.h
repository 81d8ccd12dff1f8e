#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// The delay effect's sound: a two-channel feedback delay whose left and right times are the delay
// time minus and plus half the stereo offset, each limited to 1 ms .. maxDelaySeconds. The feedback
// path saturates through tanh, so even full feedback keeps the repeats bounded. A new delay glides to
// its target over 0.2 s, bending the pitch of the repeats as a tape delay would.
//
// prepare runs off the audio thread (it allocates the line for the longest delay); every other call
// belongs to the audio thread and allocates nothing.
class VQDelayUnit
{
public:
    static constexpr double maxDelaySeconds = 10.0;
    static constexpr double minDelaySeconds = 0.001;

    VQDelayUnit();

    void prepare (double sampleRate, int blockSize);
    void reset() noexcept;

    void setWet (float newWet) noexcept { wet = newWet; }
    void setFeedback (float newFeedback) noexcept { feedback = newFeedback; }
    // Seconds; the channel delays follow when the value changes.
    void setDelayTime (float seconds) noexcept;
    void setStereoOffset (float seconds) noexcept;

    [[nodiscard]] float getDelayTime() const noexcept { return delayTime; }
    [[nodiscard]] float getStereoOffset() const noexcept { return stereoOffset; }
    // The targets the channel delays glide to, in samples.
    [[nodiscard]] int getLeftTargetSamples() const noexcept { return leftTargetSamples; }
    [[nodiscard]] int getRightTargetSamples() const noexcept { return rightTargetSamples; }

    // Samples start .. start + count - 1 of the first two channels, in place; nothing before prepare.
    void process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept;

private:
    void updateChannelDelays() noexcept;
    void updateTargets() noexcept;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delayLine;
    juce::SmoothedValue<float> leftDelaySamples, rightDelaySamples;
    int leftTargetSamples = 0, rightTargetSamples = 0;
    float leftDelay = 0.0f, rightDelay = 0.0f; // seconds
    float wet = 0.5f, delayTime = 0.5f, stereoOffset = -0.02f, feedback = 0.5f;
    float sampleRate = 44100.0f;
    bool prepared = false;
};
