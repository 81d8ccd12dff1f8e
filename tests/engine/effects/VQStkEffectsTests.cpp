#include <gtest/gtest.h>

#include "engine/effects/VQStkChorus.h"
#include "engine/effects/VQStkPitchShifter.h"
#include "support/VQAllocationCounter.h"
#include "support/VQTestAudio.h"

#include <stk/Stk.h>

#include <cmath>
#include <numeric>

namespace
{
constexpr float rampStep = 1.0e-5f;

// The median of the frequencies measured over short windows: the shifter's two cross-faded taps
// each play the shifted pitch, but where they meet out of phase the sum jolts.
double medianLocalFrequency (const float* samples, int n, double sampleRate)
{
    std::vector<double> frequencies;
    for (int start = 0; start + 2048 <= n; start += 1024)
        frequencies.push_back (VQTestAudio::frequencyOf (samples + start, 2048, sampleRate));
    std::nth_element (frequencies.begin(), frequencies.begin() + (long) frequencies.size() / 2, frequencies.end());
    return frequencies[frequencies.size() / 2];
}

// Sends a slow ramp through a fully wet chorus: on a ramp, linear interpolation is exact, so each
// output sample tells the delay it was read at. Returns channel 0's delay in samples, per sample.
std::vector<double> chorusDelays (VQStkChorus& chorus, double sampleRate, double seconds)
{
    const auto numFrames = (int) (sampleRate * seconds);
    juce::AudioBuffer<float> buffer (1, numFrames);
    for (int i = 0; i < numFrames; ++i)
        buffer.setSample (0, i, (float) i * rampStep);
    for (int start = 0; start < numFrames; start += 64)
        chorus.process (buffer, start, juce::jmin (64, numFrames - start));
    std::vector<double> delays;
    for (int i = 4000; i < numFrames; ++i) // past the delay lines' initial silence
        delays.push_back ((double) i - (double) buffer.getSample (0, i) / rampStep);
    return delays;
}
} // namespace

TEST (VQStkChorus, twoInstancesAtDifferentRatesKeepTheirOwnModulation)
{
    // STK's process-wide rate once retuned every chorus: the one prepared last won.
    VQStkChorus first, second;
    for (auto* chorus : { &first, &second })
    {
        chorus->setMix (1.0f);
        chorus->setModDepth (0.2f);
        chorus->setModRate (2.0f);
    }
    first.prepare (44100.0);
    second.prepare (96000.0);
    // Another STK user in the process (a second plug-in) changes the shared rate after both.
    const auto sharedRate = stk::Stk::sampleRate();
    stk::Stk::setSampleRate (22050.0);

    for (const auto& [chorus, rate] : { std::pair{ &first, 44100.0 }, std::pair{ &second, 96000.0 } })
    {
        SCOPED_TRACE (rate);
        auto delays = chorusDelays (*chorus, rate, 3.0);
        const auto mean = std::accumulate (delays.begin(), delays.end(), 0.0) / (double) delays.size();
        const auto [low, high] = std::minmax_element (delays.begin(), delays.end());
        // Channel 0 reads its unit's first line: 0.707 x the 20 ms base delay, swinging by the depth.
        EXPECT_NEAR (mean / rate, 0.707 * 0.02, 0.0002);
        EXPECT_NEAR ((*high - *low) / 2.0 / mean, 0.2, 0.01);
        std::vector<float> swing (delays.size());
        std::transform (delays.begin(), delays.end(), swing.begin(), [m = mean] (double d) { return (float) (d - m); });
        EXPECT_NEAR (VQTestAudio::frequencyOf (swing.data(), (int) swing.size(), rate), 2.0, 0.02);
    }
    stk::Stk::setSampleRate (sharedRate);
}

TEST (VQStkChorus, preparingAgainAtTheSameRateKeepsTheDelayLinesAndMixZeroPassesTheInput)
{
    VQStkChorus chorus;
    chorus.setMix (0.0f);
    chorus.prepare (48000.0);
    auto buffer = VQTestAudio::sine (300.0, 48000.0, 4800, 2, 0.5f);
    const auto input = buffer;
    chorus.process (buffer, 0, 4800);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4800; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (c, i), input.getSample (c, i));

    // The lines were filled all the same: a fully wet block right after a prepare at the same rate
    // carries on from them instead of starting from silence.
    chorus.prepare (48000.0);
    chorus.setMix (1.0f);
    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    chorus.process (silence, 0, 64);
    EXPECT_GT (silence.getMagnitude (0, 0, 64), 0.1f);

    chorus.prepare (44100.0);
    silence.clear();
    chorus.process (silence, 0, 64);
    EXPECT_EQ (silence.getMagnitude (0, 0, 64), 0.0f);
}

TEST (VQStkPitchShifter, anOctaveUpOrDownDoublesOrHalvesTheMeasuredFrequency)
{
    // The two taps read the input 2500 samples apart. Where a whole number of input cycles fits into
    // that (229.32 Hz at 44.1 kHz) they are in phase and the output is the exact shifted pitch; for
    // other frequencies the cross-fade drifts the phase by part of a cycle per half sweep, which the
    // listener hears as the shifted pitch a few tens of cents off, in either direction.
    struct Case
    {
        double inputHz;
        float semitones;
        double rate, expected, toleranceCents;
    };
    for (const auto& c : { Case{ 229.32, 12.0f, 44100.0, 458.64, 2.0 }, Case{ 229.32, -12.0f, 44100.0, 114.66, 2.0 },
                           Case{ 220.0, 12.0f, 44100.0, 440.0, 60.0 }, Case{ 220.0, -12.0f, 44100.0, 110.0, 60.0 },
                           Case{ 220.0, 12.0f, 96000.0, 440.0, 60.0 },
                           Case{ 220.0, 7.0f, 48000.0, 220.0 * std::pow (2.0, 7.0 / 12.0), 60.0 } })
    {
        SCOPED_TRACE (juce::String (c.inputHz) + " Hz by " + juce::String (c.semitones) + " at " +
                      juce::String (c.rate));
        VQStkPitchShifter shifter;
        shifter.setSemitones (c.semitones);
        shifter.setMix (1.0f);
        const auto numFrames = (int) c.rate;
        auto buffer = VQTestAudio::sine (c.inputHz, c.rate, numFrames, 2, 0.5f);
        for (int start = 0; start < numFrames; start += 64)
            shifter.process (buffer, 2, start, juce::jmin (64, numFrames - start));
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto measured =
                medianLocalFrequency (buffer.getReadPointer (channel, 6000), numFrames - 6000, c.rate);
            EXPECT_LT (std::abs (VQTestAudio::cents (measured, c.expected)), c.toleranceCents) << measured;
        }
    }
}

TEST (VQStkPitchShifter, monoBuffersUseTheFirstShifterAndRenderingAllocatesNothing)
{
    VQStkPitchShifter shifter;
    shifter.setSemitones (5.0f);
    shifter.setMix (0.5f);
    auto buffer = VQTestAudio::sine (220.0, 44100.0, 512, 3, 0.5f);
    const auto input = buffer;
    VQAllocationCounter counter;
    shifter.process (buffer, 1, 0, 512);
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.frees(), 0);
    EXPECT_GT (std::abs (buffer.getSample (0, 511) - input.getSample (0, 511)), 1.0e-3f);
    for (int c = 1; c < 3; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i));
}
