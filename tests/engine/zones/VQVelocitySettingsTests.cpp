/*
 * Checks VQVelocitySettings::mapVelocity, which turns an incoming velocity into the one that is
 * played. The tests take its stages in turn: plain pass-through, output range, drive and
 * compression, and random spread. Whatever the settings, the result has to stay within 0 to 127,
 * so extreme amounts and NaN are tried as well.
 */
#include <gtest/gtest.h>

#include "engine/zones/VQVelocitySettings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

TEST (VQVelocitySettings, defaultsPassVelocitiesThroughAndClampOutsiders)
{
    const VQVelocitySettings settings;
    for (int v = 0; v <= 127; ++v)
        ASSERT_EQ (settings.mapVelocity (v), v);
    // The integer extremes show that inputs are limited without wrapping round to the opposite
    // end.
    for (int v : { -1, -1000, INT_MIN })
        EXPECT_EQ (settings.mapVelocity (v), 0) << v;
    for (int v : { 128, 1000, INT_MAX })
        EXPECT_EQ (settings.mapVelocity (v), 127) << v;
}

TEST (VQVelocitySettings, outputRangeScalesAndCanInvert)
{
    VQVelocitySettings settings;
    struct Case
    {
        int low, high, velocity, expected;
    };
    // Velocity 64 in the range 20 to 100 gives 20 + 80 x 64 / 127 = 60.3, rounded to 60. A low of
    // 127 with a high of 0 inverts the scale, and equal ends give a constant.
    for (const auto& c : { Case{ 20, 100, 127, 100 }, Case{ 20, 100, 0, 20 }, Case{ 20, 100, 64, 60 },
                           Case{ 127, 0, 0, 127 }, Case{ 127, 0, 127, 0 }, Case{ 90, 90, 3, 90 } })
    {
        SCOPED_TRACE (testing::Message() << c.low << ".." << c.high << " at " << c.velocity);
        settings.outLow = c.low;
        settings.outHigh = c.high;
        EXPECT_EQ (settings.mapVelocity (c.velocity), c.expected);
    }
}

TEST (VQVelocitySettings, driveAndCompressionBendTheCurve)
{
    struct Case
    {
        float drive, compression;
        int velocity, expected;
    };
    // Full negative compression flattens the middle and steepens both ends: inputs from 32 to 96
    // land between 61 and 65, while 0 to 16 already climbs to 48.
    for (const auto& c : {
             Case{ 1.0f, 0.0f, 64, 125 },
             Case{ 0.0f, 1.0f, 76, 109 },
             Case{ 0.0f, -1.0f, 0, 0 },
             Case{ 0.0f, -1.0f, 1, 5 },
             Case{ 0.0f, -1.0f, 16, 48 },
             Case{ 0.0f, -1.0f, 32, 61 },
             Case{ 0.0f, -1.0f, 64, 63 },
             Case{ 0.0f, -1.0f, 96, 65 },
             Case{ 0.0f, -1.0f, 112, 79 },
             Case{ 0.0f, -1.0f, 126, 121 },
             Case{ 0.0f, -1.0f, 127, 126 },
         })
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive << ", compression " << c.compression << " at "
                                         << c.velocity);
        // Fresh settings for each case, so that no amount carries over from the one before.
        VQVelocitySettings settings;
        settings.drive = c.drive;
        settings.compression = c.compression;
        // A difference of one step is allowed, since the expected values are whole numbers and the
        // curves are not.
        EXPECT_NEAR (settings.mapVelocity (c.velocity), c.expected, 1);
    }

    // Negative drive pulls down towards atanh(x) / 5; a half drive lands halfway.
    VQVelocitySettings full, half;
    full.drive = -1.0f;
    half.drive = -0.5f;
    for (int v : { 10, 64, 100, 127 })
    {
        SCOPED_TRACE (v);
        const auto x = (double) v / 127.0;
        // atanh is infinite at 1, so x is kept at or below 0.999. Velocity 127 then gives about
        // 3.80 / 5 = 0.76, which is 96.5, and half drive gives about 111.8.
        const auto pulled = std::min (1.0, std::atanh (std::clamp (x, 0.001, 0.999)) / 5.0);
        EXPECT_NEAR (full.mapVelocity (v), 127.0 * pulled, 1.0);
        EXPECT_NEAR (half.mapVelocity (v), 127.0 * (x + pulled) / 2.0, 1.0);
    }
}

TEST (VQVelocitySettings, outOfRangeAmountsStayWithinTheVelocityRange)
{
    VQVelocitySettings settings;
    // NaN compares false with everything, so a limit built from plain comparisons can let it
    // through. It needs its own case beside the amounts that are merely too large.
    for (float amount : { 5.0f, -5.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        SCOPED_TRACE (amount);
        settings.drive = amount;
        settings.compression = amount;
        settings.outLow = -50;
        settings.outHigh = 400;
        // Such a large random spread makes single results unpredictable, so only the bounds are
        // checked.
        settings.random = 1000;
        for (int v = 0; v <= 127; ++v)
        {
            const auto mapped = settings.mapVelocity (v);
            ASSERT_GE (mapped, 0);
            ASSERT_LE (mapped, 127);
        }
    }
}

TEST (VQVelocitySettings, randomSpreadsAroundTheCurveWithinTheRange)
{
    // The per-thread system generator cannot be seeded; the bounds below are many standard
    // deviations wide, so the test does not flake.
    VQVelocitySettings settings;
    settings.random = 64;
    int lowest = 127, highest = 0;
    double sum = 0.0;
    constexpr int draws = 20000;
    for (int i = 0; i < draws; ++i)
    {
        const auto v = settings.mapVelocity (64);
        lowest = std::min (lowest, v);
        highest = std::max (highest, v);
        sum += v;
    }
    // A spread of 64 around 64 reaches both ends of the range, so the draws should come close to 0
    // and 127 while their average stays near the input.
    EXPECT_LE (lowest, 2);
    EXPECT_GE (highest, 125);
    EXPECT_NEAR (sum / draws, 64.0, 2.0);

    settings.random = 5;
    for (int i = 0; i < 2000; ++i)
    {
        const auto v = settings.mapVelocity (127);
        // 127 - 5 = 122, with one more step allowed. Upward draws have no room and must stop at
        // 127.
        ASSERT_GE (v, 121);
        ASSERT_LE (v, 127);
    }
}
