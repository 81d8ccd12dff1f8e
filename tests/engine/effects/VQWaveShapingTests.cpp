/*
 * Checks the sample-level maths of the wave folder and the wave shaper, without the processors
 * around them. The folder is compared with hand-computed folds and then run on a sine. The
 * shaper's curve is first compared with tanh by itself; after that whole buffers go through it to
 * test output level, ramp, oversampling and heap use. Where a buffer is processed, the shaper is
 * prepared first, and a level set after that is reached gradually.
 */
#include <gtest/gtest.h>

#include "engine/effects/VQWaveFolder.h"
#include "engine/effects/VQWaveShaper.h"
#include "support/VQAllocationCounter.h"
#include "support/VQTestAudio.h"

#include <cmath>

TEST (VQWaveFolder, foldsOnceAtTheThresholdAndScalesBackByTheDrive)
{
    struct Case
    {
        float drive, threshold, in, out;
    };
    // A driven value above the threshold t becomes 2t minus itself, and the result is divided by
    // the drive: 0.25 x 4 = 1 folds to 2 x 0.5 - 1 = 0. Below zero the fold is mirrored, so -0.4
    // gives -0.1. A negative threshold still folds: 2 x -0.1 - 0.05 = -0.25.
    for (const auto& c :
         { Case{ 1.0f, 0.25f, 0.4f, 0.1f }, Case{ 1.0f, 0.25f, -0.4f, -0.1f }, Case{ 1.0f, 0.25f, 0.2f, 0.2f },
           Case{ 4.0f, 0.5f, 0.25f, 0.0f }, Case{ 0.5f, 0.25f, 0.4f, 0.1f }, Case{ 1.0f, 0.0f, 0.3f, -0.3f },
           Case{ 1.0f, -0.1f, 0.05f, -0.25f } })
    {
        SCOPED_TRACE (juce::String (c.in) + " at drive " + juce::String (c.drive) + ", threshold " +
                      juce::String (c.threshold));
        EXPECT_NEAR (VQWaveFolder::fold (c.in, c.drive, c.threshold), c.out, 1.0e-7f);
    }
}

TEST (VQWaveFolder, aSineOfPointFourPeaksAtTheThresholdAndFoldsItsCrest)
{
    VQWaveFolder folder; // drive 1, threshold 0.25
    auto buffer = VQTestAudio::sine (441.0, 44100.0, 1000, 3, 0.4f);
    const auto third = buffer.getReadPointer (2);
    // The third channel is copied before processing because it lies outside the two channels asked
    // for and must come back bit for bit.
    std::vector<float> untouched (third, third + 1000);
    folder.process (buffer, 2, 0, 1000);
    EXPECT_NEAR (buffer.getMagnitude (0, 0, 1000), 0.25f, 0.01f); // nothing beyond the threshold
    // 44100 / 441 gives 100 samples per cycle, which puts the crest exactly on sample 25.
    EXPECT_NEAR (buffer.getSample (0, 25), 0.1f, 1.0e-6f);        // the crest, 0.4, folds to 0.1
    EXPECT_TRUE (std::equal (untouched.begin(), untouched.end(), buffer.getReadPointer (2)));
}

TEST (VQWaveShaper, shapeFollowsTanhAcrossTheApproximationAndTheTable)
{
    VQWaveShaper shaper;
    for (float x = -25.0f; x <= 25.0f; x += 0.01f)
        ASSERT_NEAR (shaper.shape (x), std::tanh (x), 2.0e-4f) << x;
    EXPECT_FLOAT_EQ (shaper.shape (1.0f), 0.76159418f);
    // Beyond the table's end the last entry holds.
    EXPECT_FLOAT_EQ (shaper.shape (19.97f), (float) std::tanh (1023 * 0.0390625 - 20.0));
    EXPECT_FLOAT_EQ (shaper.shape (1.0e9f), (float) std::tanh (1023 * 0.0390625 - 20.0));
    // Below the table its first entry holds, and tanh (-20) is -1 in float precision.
    EXPECT_FLOAT_EQ (shaper.shape (-1.0e9f), -1.0f);
}

TEST (VQWaveShaper, defaultSettingsOnAFullScaleSinePeakNearTanhOfOneTenth)
{
    for (const auto highQuality : { false, true })
    {
        SCOPED_TRACE (highQuality ? "oversampled" : "direct");
        VQWaveShaper shaper;
        shaper.setOutputLevel (0.1f); // the effect's defaults: drive 1, boost 0
        shaper.prepare (44100.0, 64, 2);
        shaper.setHighQuality (highQuality);
        auto buffer = VQTestAudio::sine (100.0, 44100.0, 8820, 2, 1.0f);
        for (int start = 0; start < buffer.getNumSamples(); start += 64)
            shaper.process (buffer, start, juce::jmin (64, buffer.getNumSamples() - start));
        // The peak is taken from the second 0.1 s on, once the start has settled. The oversampled
        // path gets a wider tolerance because its filters alter the waveform slightly.
        EXPECT_NEAR (buffer.getMagnitude (0, 4410, 4410), 0.07616f, highQuality ? 1.0e-3f : 1.0e-5f);
    }
}

TEST (VQWaveShaper, aNewOutputLevelRampsLinearlyOverATenthOfASecond)
{
    VQWaveShaper shaper;
    shaper.setOutputLevel (0.1f);
    shaper.prepare (44100.0, 512, 1);
    shaper.setHighQuality (false);
    shaper.setOutputLevel (1.0f);
    // A constant input of 1 shows the level: output = level x tanh (1).
    juce::AudioBuffer<float> buffer (1, 5000);
    for (int i = 0; i < 5000; ++i)
        buffer.setSample (0, i, 1.0f);
    shaper.process (buffer, 0, 5000);
    const auto t = std::tanh (1.0f);
    // The ramp takes 4410 steps and sample 2204 is after step 2205, exactly halfway: 0.1 + 0.9 x
    // 0.5 = 0.55. Sample 4409 is the last step and must have arrived at 1.
    EXPECT_NEAR (buffer.getSample (0, 2204) / t, 0.1f + 0.9f * 2205.0f / 4410.0f, 1.0e-4f);
    EXPECT_NEAR (buffer.getSample (0, 4409) / t, 1.0f, 1.0e-4f);
    EXPECT_NEAR (buffer.getSample (0, 4999) / t, 1.0f, 1.0e-5f);
}

TEST (VQWaveShaper, oversamplingKeepsTheAliasesOfAHighToneDown)
{
    // Drive 20 turns a 5 kHz sine nearly square; its 9th harmonic (45 kHz) folds to 900 Hz and its
    // 17th (85 kHz) to 3.2 kHz at 44.1 kHz without oversampling.
    double aliasLevel[2] = {};
    for (const auto highQuality : { false, true })
    {
        VQWaveShaper shaper;
        shaper.setDrive (20.0f);
        shaper.prepare (44100.0, 512, 1);
        shaper.setHighQuality (highQuality);
        auto buffer = VQTestAudio::sine (5000.0, 44100.0, 44100, 1, 0.9f);
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
            shaper.process (buffer, start, juce::jmin (512, buffer.getNumSamples() - start));
        // The first 0.1 s is left out as settling time. The remaining 39690 samples are 0.9 s, a
        // whole number of cycles of 900 Hz, 3200 Hz and the 5 kHz tone, so the strong tone doesn't
        // leak into the measured ones.
        aliasLevel[highQuality ? 1 : 0] =
            VQTestAudio::toneLevel (buffer.getReadPointer (0, 4410), 39690, 900.0, 44100.0) +
            VQTestAudio::toneLevel (buffer.getReadPointer (0, 4410), 39690, 3200.0, 44100.0);
    }
    // The aliases must be clearly there without oversampling, or the ratio below would prove
    // nothing.
    EXPECT_GT (aliasLevel[0], 0.01);
    EXPECT_LT (aliasLevel[1], aliasLevel[0] / 10.0);
}

TEST (VQWaveShaper, renderingAllocatesNothingAndLongBlocksArePlayedInPieces)
{
    VQWaveShaper shaper;
    shaper.setDrive (3.0f);
    shaper.prepare (48000.0, 128, 2);
    auto buffer = VQTestAudio::sine (220.0, 48000.0, 1000, 2, 0.5f);
    VQAllocationCounter counter;
    shaper.process (buffer, 0, 1000); // longer than prepared
    // Changing the quality falls inside the counted stretch, so the switch itself may not touch
    // the heap either.
    shaper.setHighQuality (false);
    shaper.process (buffer, 0, 1000);
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.frees(), 0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
}
