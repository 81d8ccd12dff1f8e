#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// The reverb effect's sound: JUCE's reverb with the dry signal at full level and a variable wet
// level, followed by a fixed -6 dB, so the tail is added on top of the dry sound and the pair is then
// lowered. Room size, damping and wet level are limited to 0 .. 1: a room size much above 1 makes the
// reverb's comb feedback reach 1 and the output grow without bound.
//
// prepare runs off the audio thread; every other call belongs to the audio thread and allocates
// nothing.
class VQReverbUnit
{
public:
    VQReverbUnit();

    void prepare (double sampleRate, int blockSize);
    void reset() noexcept;

    void setParameters (float roomSize, float damping, float wetLevel) noexcept;

    // Samples start .. start + count - 1 of the first two channels: one channel as mono, two as stereo.
    void process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept;

private:
    juce::dsp::ProcessorChain<juce::dsp::Reverb, juce::dsp::Gain<float>> chain;
};
