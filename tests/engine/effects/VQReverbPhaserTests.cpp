/*
 * Checks the reverb and the phaser on seeded noise, an impulse and sines, rendered in place block
 * by block. Parameters, where a test gives them, are set before prepare, and the process calls
 * follow. The results are judged by levels, tails, allocation counts and exact matches between two
 * renders, so no stored reference audio is needed.
 */
#include <gtest/gtest.h>

#include "engine/effects/VQPhaserUnit.h"
#include "engine/effects/VQReverbUnit.h"
#include "support/VQAllocationCounter.h"
#include "support/VQTestAudio.h"

#include <cmath>

namespace
{
juce::AudioBuffer<float> noise (int numChannels, int numFrames, juce::int64 seed)
{
    // The fixed seed makes two calls return the same samples, which the exact comparisons below
    // rely on.
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numFrames);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numFrames; ++i)
            buffer.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

template <typename Unit> void renderInBlocks (Unit& unit, juce::AudioBuffer<float>& buffer, int blockSize)
{
    // The last block is cut to what is left: 8192 samples in blocks of 100 end with one of 92.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        unit.process (buffer, start, juce::jmin (blockSize, buffer.getNumSamples() - start));
}
} // namespace

TEST (VQReverbUnit, aDryReverbLowersTheSignalBySixDecibels)
{
    for (const auto numChannels : { 1, 2 })
    {
        SCOPED_TRACE (numChannels);
        VQReverbUnit reverb; // wet level 0
        reverb.prepare (48000.0, 64);
        auto buffer = noise (numChannels, 4800, 1);
        const auto input = buffer;
        renderInBlocks (reverb, buffer, 64);
        for (int c = 0; c < numChannels; ++c)
            EXPECT_NEAR (juce::Decibels::gainToDecibels (VQTestAudio::rms (buffer.getReadPointer (c), 4800) /
                                                         VQTestAudio::rms (input.getReadPointer (c), 4800)),
                         -6.0, 1.0e-4); // 10^-0.3
    }
}

TEST (VQReverbUnit, roomSizesAboveOneStayBoundedOverThirtySeconds)
{
    // A room size of 2 once gave the combs a feedback above 1: the tail grew without bound.
    float peaks[2] = {};
    for (const auto roomSize : { 1.0f, 2.0f })
    {
        VQReverbUnit reverb;
        reverb.setParameters (roomSize, 0.0f, 1.0f);
        reverb.prepare (48000.0, 512);
        auto buffer = noise (2, 512, 2);
        renderInBlocks (reverb, buffer, 512);
        // 2812 blocks of silence, just under 30 s, so what remains at the end is the reverb's own
        // feedback.
        for (int block = 0; block < 30 * 48000 / 512; ++block)
        {
            buffer.clear();
            reverb.process (buffer, 0, 512);
        }
        peaks[roomSize > 1.0f ? 1 : 0] = buffer.getMagnitude (0, 512);
        EXPECT_TRUE (std::isfinite (buffer.getSample (0, 511)));
    }
    // Exact equality: a room size of 2 must sound as 1 does, not merely stay bounded.
    EXPECT_EQ (peaks[1], peaks[0]);
    EXPECT_LT (peaks[1], 10.0f);
}

TEST (VQReverbUnit, aWetReverbAddsATailAndRendersWithoutAllocating)
{
    VQReverbUnit reverb;
    reverb.setParameters (0.7f, 0.3f, 0.5f);
    reverb.prepare (44100.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    float tail = 0.0f;
    VQAllocationCounter counter;
    for (int block = 0; block < 100; ++block)
    {
        reverb.process (buffer, 0, 128);
        // Blocks up to 50 leave tail at 0, so the direct sound cannot satisfy the check. Clearing
        // the buffer afterwards makes the impulse the only input.
        tail = block > 50 ? juce::jmax (tail, buffer.getMagnitude (1, 0, 128)) : 0.0f;
        buffer.clear();
    }
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_GT (tail, 1.0e-4f); // the right channel hears the left's impulse 0.06 s on
}

TEST (VQPhaserUnit, valuesOutsideTheirRangesSoundAsTheirLimits)
{
    struct Case
    {
        const char* name;
        VQPhaserUnit::Parameters given, limit;
    };
    // Changes one member and leaves the rest at their defaults, so a difference in sound can come
    // only from that value.
    const auto with = [] (float VQPhaserUnit::Parameters::*member, float v)
    {
        VQPhaserUnit::Parameters p;
        p.*member = v;
        return p;
    };
    using P = VQPhaserUnit::Parameters;
    for (const auto& c : { Case{ "rate", with (&P::modRate, 50.0f), with (&P::modRate, 10.0f) },
                           Case{ "centre", with (&P::centerFrequency, 30000.0f), with (&P::centerFrequency, 22000.0f) },
                           Case{ "feedback", with (&P::feedback, -0.5f), with (&P::feedback, 0.0f) },
                           Case{ "mix", with (&P::mix, 1.5f), with (&P::mix, 1.0f) } })
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> outputs[2];
        for (int i = 0; i < 2; ++i)
        {
            VQPhaserUnit phaser;
            phaser.setParameters (i == 0 ? c.given : c.limit);
            phaser.prepare (44100.0, 64, 2);
            outputs[i] = noise (2, 8192, 3);
            renderInBlocks (phaser, outputs[i], 100); // longer than prepared: played in pieces
        }
        // ASSERT stops at the first differing sample instead of reporting thousands.
        for (int s = 0; s < 8192; ++s)
            ASSERT_EQ (outputs[0].getSample (1, s), outputs[1].getSample (1, s)) << s;
    }
}

TEST (VQPhaserUnit, aStillSweepNotchesItsCentreAndRenderingAllocatesNothing)
{
    // Six all-pass stages turn the centre frequency by half a cycle: mixed half and half with the dry
    // signal it cancels, while a low tone passes.
    struct Case
    {
        double hz, lowest, highest;
    };
    // At the centre at most 2% of the tone may remain; at 30 Hz, 90% to 101%.
    for (const auto& c : { Case{ 1000.0, 0.0, 0.02 }, Case{ 30.0, 0.9, 1.01 } })
    {
        SCOPED_TRACE (c.hz);
        VQPhaserUnit phaser;
        phaser.setParameters ({ 0.0f, 0.0f, 1000.0f, 0.0f, 0.5f });
        phaser.prepare (44100.0, 256, 2);
        auto buffer = VQTestAudio::sine (c.hz, 44100.0, 44100, 2, 0.5f);
        // Starts after prepare and the test tone, whose allocations are allowed.
        VQAllocationCounter counter;
        renderInBlocks (phaser, buffer, 256);
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.frees(), 0);
        // Skips the first half second, when the filters are still settling. The 22050 samples left
        // hold whole cycles, 500 at 1000 Hz and 15 at 30 Hz, and dividing by the amplitude 0.5
        // makes 1.0 mean unchanged.
        const auto level = VQTestAudio::toneLevel (buffer.getReadPointer (0, 22050), 22050, c.hz, 44100.0) / 0.5;
        EXPECT_GE (level, c.lowest);
        EXPECT_LE (level, c.highest);
    }
}
