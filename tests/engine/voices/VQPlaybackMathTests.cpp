/*
 * Checks the playback formulas as plain numbers, without an engine or audio: how far the read
 * position moves per output sample, where a glide stands at a given moment, and how pan splits
 * into two gains. Every input is passed in the call, so the cases are mostly small tables,
 * including inputs at and beyond the limits.
 */
#include <gtest/gtest.h>

#include "engine/voices/VQPlaybackMath.h"

#include <cmath>
#include <vector>

TEST (VQPlaybackMath, incrementFollowsKeyTrackingRatesAndTheCap)
{
    struct Case
    {
        double offset, note, bend;
        int root;
        float keyTrack;
        double fileRate, outRate;
        float expected;
    };
    // Semitones from the root are scaled by key tracking, so 12 x 0.5 = 6 semitones give the
    // square root of 2. The case at 96000 over 44100 shows that the cap of 32 holds after the
    // rates are applied: capped before, it would give about 69.7. An output rate of 0 gives 0
    // instead of a division.
    for (const auto& c :
         { Case{ 0, 60, 0, 60, 1.0f, 48000, 48000, 1.0f },
           Case{ 0, 72, 0, 60, 1.0f, 48000, 48000, 2.0f }, // an octave up
           Case{ 0, 48, 0, 60, 1.0f, 48000, 48000, 0.5f }, Case{ 0, 72, 0, 60, 0.5f, 48000, 48000, std::sqrt (2.0f) },
           Case{ 0, 72, 0, 60, 0.0f, 48000, 48000, 1.0f },      // no key tracking
           Case{ 0.5, 60, -0.5, 60, 1.0f, 48000, 48000, 1.0f }, // offsets cancel
           Case{ 0, 60, 2, 60, 1.0f, 48000, 48000, std::exp2 (2.0f / 12.0f) },
           Case{ 0, 60, 0, 60, 1.0f, 44100, 48000, 44100.0f / 48000.0f },
           Case{ 0, 120, 0, 60, 1.0f, 48000, 48000, 32.0f }, // five octaves: capped
           Case{ 0, 127, 0, 0, 1.0f, 96000, 44100, 32.0f }, Case{ 0, 60, 0, 60, 1.0f, 48000, 0, 0.0f } })
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << " root " << c.root << " rates " << c.fileRate << "/"
                                         << c.outRate);
        EXPECT_NEAR (VQPlaybackMath::increment (c.offset, c.note, c.bend, c.root, c.keyTrack, c.fileRate, c.outRate),
                     c.expected, 1e-5);
    }
}

TEST (VQPlaybackMath, glideMovesLinearlyInNotesAndArrivesAfterItsTime)
{
    EXPECT_DOUBLE_EQ (VQPlaybackMath::glideNote (48, 60.0, 0.5f, 0.0), 48.0);
    // Half of the time covers half of the distance: 48 + 12 x 0.25 / 0.5 = 54.
    EXPECT_DOUBLE_EQ (VQPlaybackMath::glideNote (48, 60.0, 0.5f, 0.25), 54.0);
    EXPECT_DOUBLE_EQ (VQPlaybackMath::glideNote (48, 60.0, 0.5f, 24000.0 / 48000.0), 60.0);
    // Long after the end the glide stays on its target and does not run past it.
    EXPECT_DOUBLE_EQ (VQPlaybackMath::glideNote (48, 60.0, 0.5f, 10.0), 60.0);
    EXPECT_DOUBLE_EQ (VQPlaybackMath::glideNote (-1, 60.0, 0.5f, 0.0), 60.0) << "no previous note";
    EXPECT_DOUBLE_EQ (VQPlaybackMath::glideNote (48, 60.0, 0.0f, 0.0), 60.0) << "no glide time";
}

TEST (VQPlaybackMath, panGainsAreConstantPowerFromTheSineTable)
{
    // One cycle has 1024 steps; the extra entry closes it at 2 pi.
    std::vector<float> sine (1025);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * (double) i / 1024.0);

    struct Case
    {
        float pan, left, right;
    };
    // In the centre both gains are the sine of an eighth of a cycle, 0.7071. Pans beyond -1 and 1
    // act like the ends.
    for (const auto& c : { Case{ 0.0f, 0.70710677f, 0.70710677f }, Case{ -1.0f, 1.0f, 0.0f }, Case{ 1.0f, 0.0f, 1.0f },
                           Case{ 1.5f, 0.0f, 1.0f }, Case{ -3.0f, 1.0f, 0.0f } })
    {
        SCOPED_TRACE (c.pan);
        EXPECT_NEAR (VQPlaybackMath::panGain (sine.data(), 1024, c.pan, false), c.left, 1e-6);
        EXPECT_NEAR (VQPlaybackMath::panGain (sine.data(), 1024, c.pan, true), c.right, 1e-6);
    }
    // The squares of the two gains must add up to 1 at every step, so a sound keeps its power
    // while it moves across.
    for (float pan = -1.0f; pan <= 1.0f; pan += 0.01f)
    {
        const auto l = VQPlaybackMath::panGain (sine.data(), 1024, pan, false);
        const auto r = VQPlaybackMath::panGain (sine.data(), 1024, pan, true);
        ASSERT_NEAR (l * l + r * r, 1.0f, 1e-5) << pan;
    }
}
