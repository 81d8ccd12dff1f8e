/*
 * Checks how timbre and pressure values are bent by a sensitivity and bounded by a minimum and
 * maximum, both as 14-bit integers and as floats from 0 to 1. The expected numbers follow min +
 * (max - min) * x^exponent, where the sensitivity sets the exponent. Timbre and pressure have
 * separate settings.
 */
#include <gtest/gtest.h>

#include "engine/zones/VQMPECurveSettings.h"

#include <cmath>
#include <limits>

TEST (VQMPECurveSettings, defaultCurvesReturnTheirInput)
{
    const VQMPECurveSettings settings;
    for (int v = 0; v <= 16383; ++v)
    {
        ASSERT_EQ (settings.mapTimbre14Bit (v), v);
        ASSERT_EQ (settings.mapPressure14Bit (v), v);
    }
    for (float x : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        EXPECT_NEAR (settings.mapTimbre (x), x, 1.0e-6f);
        EXPECT_NEAR (settings.mapPressure (x), x, 1.0e-6f);
    }
}

TEST (VQMPECurveSettings, sensitivityBendsAndMinMaxBoundTheCurves)
{
    VQMPECurveSettings settings;
    struct Case
    {
        float sensitivity, low, high;
        int in, out;
    };
    // At sensitivity 100 the exponent is 20, so 8192 gives 0.5^20, about 0.000001, which rounds to
    // 0. At -100 input 0 stays 0, since 0 to a positive power is 0, while input 1 already jumps to
    // 16225.
    for (const auto& c : {
             Case{ 100.0f, 0.0f, 1.0f, 8192, 0 }, Case{ 100.0f, 0.0f, 1.0f, 16383, 16383 },
             Case{ 100.0f, 0.0f, 1.0f, 0, 0 },
             Case{ -100.0f, 0.0f, 1.0f, 1, 16225 }, // x^0.001: even the smallest step is 99% up
             Case{ -100.0f, 0.0f, 1.0f, 8192, 16372 }, Case{ -100.0f, 0.0f, 0.8f, 16383, 13106 },
             Case{ -100.0f, 0.0f, 0.8f, 0, 0 }, Case{ 0.0f, 0.25f, 0.75f, 0, 4096 },
             Case{ 0.0f, 0.25f, 0.75f, 16383, 12287 },
             Case{ 0.0f, 0.5f, 0.5f, 1234, 8192 }, // 8191.5: the even neighbour
             Case{ 0.0f, 1.0f, 0.0f, 0, 16383 },   // reversed
             Case{ 250.0f, 0.0f, 1.0f, 8192, 0 },  // beyond 100 acts as 100
         })
    {
        SCOPED_TRACE (testing::Message() << "sensitivity " << c.sensitivity << ", " << c.low << ".." << c.high << " at "
                                         << c.in);
        settings.timbreSensitivity = c.sensitivity;
        settings.timbreMin = c.low;
        settings.timbreMax = c.high;
        EXPECT_NEAR (settings.mapTimbre14Bit (c.in), c.out, 1);
        EXPECT_EQ (settings.mapPressure14Bit (c.in), c.in) << "pressure keeps its own settings";
    }
}

TEST (VQMPECurveSettings, exponentFollowsSensitivityThroughTheSkewedRange)
{
    VQMPECurveSettings settings;
    struct Case
    {
        float sensitivity, exponent;
    };
    // Sensitivity 50 sits at 0.75 of the range -100 to 100; 0.75^4.323 is about 0.288, giving an
    // exponent of about 5.77. Sensitivity 0 sits at 0.5, which gives 1.
    for (const auto& c : { Case{ -100.0f, 0.001f }, Case{ 0.0f, 1.0f }, Case{ 100.0f, 20.0f },
                           Case{ 50.0f, (float) (0.001 + 19.999 * std::pow (0.75, 1.0 / 0.2313048237466334)) } })
    {
        SCOPED_TRACE (c.sensitivity);
        settings.pressureSensitivity = c.sensitivity;
        EXPECT_NEAR (settings.mapPressure (0.5f), std::pow (0.5, c.exponent), 1.0e-5);
    }
}

TEST (VQMPECurveSettings, damagedSettingsStillGiveFourteenBitValues)
{
    VQMPECurveSettings settings;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares false with every bound, and converting it to int is undefined, so it has to be
    // caught before the result becomes an integer.
    settings.timbreSensitivity = nan;
    settings.timbreMin = -3.0f;
    settings.timbreMax = 7.0f;
    settings.pressureMax = nan;
    // Unbounded, the timbre limits would reach from -49149 to 114681, and -5 and 99999 lie outside
    // the 14-bit input range.
    for (int v : { -5, 0, 100, 8192, 16383, 99999 })
    {
        SCOPED_TRACE (v);
        const auto timbre = settings.mapTimbre14Bit (v);
        const auto pressure = settings.mapPressure14Bit (v);
        EXPECT_GE (timbre, 0);
        EXPECT_LE (timbre, 16383);
        EXPECT_GE (pressure, 0);
        EXPECT_LE (pressure, 16383);
    }
}
