#pragma once
#include <juce_dsp/juce_dsp.h>

#include <atomic>

// The user's velocity curve, applied to every note-on velocity before zones are chosen. The
// processor owns one; the settings page writes the values on the message thread while voices call
// mapVelocity on the audio thread, hence the atomics. mapVelocity neither allocates nor locks.
class VQVelocitySettings
{
public:
    VQVelocitySettings();

    // 0 .. 127 in, 0 .. 127 out; values outside are clamped.
    [[nodiscard]] int mapVelocity (int velocity) const noexcept;

    std::atomic<int> outLow{ 0 };           // 0 .. 127
    std::atomic<int> outHigh{ 127 };        // 0 .. 127; below outLow inverts the response
    std::atomic<float> drive{ 0.0f };       // -1 .. 1: tanh push upwards, atanh pull downwards
    std::atomic<float> compression{ 0.0f }; // -1 .. 1: away from the middle, towards it
    std::atomic<int> random{ 0 };           // 0 .. 64: spread in velocity steps, either way

    // Over 0 .. 1, input clamped: an S-curve pushing away from 0.5, and its inverse pulling towards it.
    const juce::dsp::LookupTableTransform<float> positiveCompressionCurve;
    const juce::dsp::LookupTableTransform<float> negativeCompressionCurve;
};
