/*
 * Feeds impulses, noise and a square wave through the stereo delay unit and checks where the
 * repeats land, how loud they are and that processing does not allocate. The unit adds its repeats
 * to the dry signal in place, so the tests subtract the input to get the wet part. Setup calls
 * come before processing, except where a change of delay time is itself under test.
 */
#include <gtest/gtest.h>

#include "engine/effects/VQDelayUnit.h"
#include "support/VQAllocationCounter.h"

#include <cmath>

namespace
{
constexpr double rate = 44100.0;

// Renders an impulse of 0.1 through the unit in 64-sample blocks; returns the wet part of the output.
juce::AudioBuffer<float> wetImpulseResponse (VQDelayUnit& unit, int numFrames)
{
    juce::AudioBuffer<float> buffer (2, numFrames);
    buffer.clear();
    buffer.setSample (0, 0, 0.1f);
    buffer.setSample (1, 0, 0.1f);
    for (int start = 0; start < numFrames; start += 64)
        unit.process (buffer, start, juce::jmin (64, numFrames - start));
    // The dry impulse passes at gain 1, so taking 0.1 off frame 0 leaves only the repeats.
    buffer.setSample (0, 0, buffer.getSample (0, 0) - 0.1f);
    buffer.setSample (1, 0, buffer.getSample (1, 0) - 0.1f);
    return buffer;
}

int loudestFrame (const juce::AudioBuffer<float>& buffer, int channel)
{
    // The strict comparison keeps the earliest frame when several are equally loud.
    int best = 0;
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;
    return best;
}
} // namespace

TEST (VQDelayUnit, stereoOffsetSpreadsTheRepeatsAroundTheDelayTime)
{
    VQDelayUnit unit; // 0.5 s, offset -0.02 s
    unit.prepare (rate, 64);
    unit.setWet (1.0f);
    unit.setFeedback (0.0f);
    const auto wet = wetImpulseResponse (unit, 23000);
    // Half the offset is taken from the left time and added to the right: 22050 + 441 = 22491 and
    // 22050 - 441 = 21609 frames.
    EXPECT_EQ (loudestFrame (wet, 0), 22491); // 0.51 s
    EXPECT_EQ (loudestFrame (wet, 1), 21609); // 0.49 s
    EXPECT_NEAR (wet.getSample (0, 22491), std::tanh (0.1f), 1.0e-6f);
}

TEST (VQDelayUnit, channelDelaysStayBetweenAMillisecondAndTenSeconds)
{
    struct Case
    {
        float time, offset;
        int left, right;
    };
    // One millisecond is 44.1 frames, cut to 44. With 1 s and an offset of 4 s, left would be 1 -
    // 2 = -1 s and is held at the minimum, while right is 3 s = 132300 frames.
    for (const auto& c : { Case{ 0.0f, 0.0f, 44, 44 }, Case{ 12.0f, 0.0f, 441000, 441000 },
                           Case{ 1.0f, 4.0f, 44, 132300 }, Case{ 0.25f, -0.1f, 13230, 8820 } })
    {
        SCOPED_TRACE (juce::String (c.time) + " s, offset " + juce::String (c.offset));
        VQDelayUnit unit;
        unit.prepare (rate, 64);
        unit.setDelayTime (c.time);
        unit.setStereoOffset (c.offset);
        EXPECT_EQ (unit.getLeftTargetSamples(), c.left);
        EXPECT_EQ (unit.getRightTargetSamples(), c.right);
    }

    // The longest delay is really renderable: the line holds ten seconds.
    VQDelayUnit unit;
    unit.setDelayTime (10.0f);
    unit.setStereoOffset (0.0f);
    unit.prepare (rate, 64);
    unit.setWet (1.0f);
    unit.setFeedback (0.0f);
    EXPECT_EQ (loudestFrame (wetImpulseResponse (unit, 441100), 0), 441000);
}

TEST (VQDelayUnit, aNewDelayTimeGlidesTheRepeatsThere)
{
    VQDelayUnit unit;
    unit.setStereoOffset (0.0f);
    unit.setDelayTime (0.1f);
    unit.prepare (rate, 64);
    unit.setWet (1.0f);
    unit.setFeedback (0.0f);

    // Steady noise in, then the delay moves from 0.1 s to 0.2 s; 0.2 s of glide later the wet part
    // correlates with the input 0.2 s back, not 0.1 s.
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, (int) rate);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));
    buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
    const auto input = buffer;
    for (int start = 0; start < buffer.getNumSamples(); start += 64)
    {
        // Must be a multiple of 64 or the loop would never hit it: 138 * 64 = 8832, just past 0.2
        // s.
        if (start == 8832)
            unit.setDelayTime (0.2f);
        unit.process (buffer, start, juce::jmin (64, buffer.getNumSamples() - start));
    }
    const auto correlationAt = [&] (int lag, int from, int to)
    {
        double sum = 0.0;
        // Output minus input is the wet part. It is compared with tanh of the earlier input, the
        // form in which the line stores it.
        for (int i = from; i < to; ++i)
            sum +=
                (double) (buffer.getSample (0, i) - input.getSample (0, i)) * std::tanh (input.getSample (0, i - lag));
        return sum / (to - from);
    };
    // Mean square of uniform noise between -0.1 and 0.1: 0.01 / 3. At this size tanh is nearly
    // linear, well within the 10 percent tolerance.
    const auto power = 0.1 * 0.1 / 3.0;
    // This window starts after the first repeat at 4410 and ends before the change at 8832; the
    // later ones start long after the glide.
    EXPECT_NEAR (correlationAt (4410, 5000, 8800), power, 0.1 * power);
    EXPECT_NEAR (correlationAt (8820, 30000, 44100), power, 0.1 * power);
    EXPECT_NEAR (correlationAt (4410, 30000, 44100), 0.0, 0.1 * power);
}

TEST (VQDelayUnit, fullFeedbackKeepsTheRepeatsBounded)
{
    VQDelayUnit unit;
    unit.setDelayTime (0.01f);
    unit.prepare (rate, 512);
    unit.setWet (1.0f);
    unit.setFeedback (1.0f);
    auto buffer = juce::AudioBuffer<float> (2, 512);
    float peak = 0.0f;
    for (int block = 0; block < 400; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, (i / 32) % 2 == 0 ? 2.0f : -2.0f);
        unit.process (buffer, 0, 512);
        peak = juce::jmax (peak, buffer.getMagnitude (0, 512));
    }
    // The line only ever holds tanh of something, so a repeat never exceeds 1.
    EXPECT_LE (peak, 3.0f + 1.0e-5f);
    // The dry square wave alone peaks at 2, so a value above 2.5 proves that repeats are present.
    EXPECT_GT (peak, 2.5f);
}

TEST (VQDelayUnit, renderingAllocatesNothing)
{
    VQDelayUnit unit;
    unit.prepare (rate, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    VQAllocationCounter counter;
    for (int i = 0; i < 20; ++i)
    {
        // Cycles through 0.1, 0.2 and 0.3 s, so the counted blocks include changes of the delay
        // time.
        unit.setDelayTime (0.1f * (float) (i % 3 + 1));
        unit.process (buffer, 0, 256);
    }
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.frees(), 0);
}
