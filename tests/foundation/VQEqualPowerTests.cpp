/*
 * Checks the equal-power gain table and the lookup built on it. The table has steps 0 to 100 and
 * falls from 1 to 0; the lookup turns a position from 0 to 1 into a step and reads the table
 * forwards for the falling side and backwards for the rising one.
 */
#include <gtest/gtest.h>

#include "foundation/VQEqualPower.h"

#include <cmath>
#include <limits>

TEST (VQEqualPower, tableHoldsSinglePrecisionSquareRootsWithConstantPower)
{
    EXPECT_EQ (VQEqualPower::getEqualPowerTableGain (0), 1.0f);
    EXPECT_EQ (VQEqualPower::getEqualPowerTableGain (50), 0.70710677f);
    EXPECT_EQ (VQEqualPower::getEqualPowerTableGain (100), 0.0f);
    for (int i = 0; i <= 100; ++i)
    {
        SCOPED_TRACE (i);
        // Exact equality holds only if the root is taken in double precision and then rounded to
        // float.
        EXPECT_EQ (VQEqualPower::getEqualPowerTableGain (i), (float) std::sqrt (1.0 - i / 100.0));
        const double falling = VQEqualPower::getEqualPowerTableGain (i);
        const double rising = VQEqualPower::getEqualPowerTableGain (100 - i);
        // The squares are 1 - i/100 and i/100. At i = 36 the gains are 0.8 and 0.6, giving 0.64 +
        // 0.36 = 1; the tolerance covers float rounding.
        EXPECT_NEAR (falling * falling + rising * rising, 1.0, 1.0e-6);
    }
    EXPECT_EQ (VQEqualPower::getEqualPowerTableGain (-3), 1.0f);
    EXPECT_EQ (VQEqualPower::getEqualPowerTableGain (101), 0.0f);
}

TEST (VQEqualPower, positionsRoundToTheNearestStepAndClamp)
{
    const auto table = [] (int step) { return VQEqualPower::getEqualPowerTableGain (step); };
    struct Case
    {
        float position;
        float falling;
        float rising;
    };
    // 0.254 is 25.4 steps and becomes 25, with 100 - 25 = 75 for the rising side. Not-a-number
    // acts like position 0, infinity like position 1.
    for (const auto& c : { Case{ 0.5f, 0.70710677f, 0.70710677f }, Case{ 0.0f, 1.0f, 0.0f }, Case{ 1.0f, 0.0f, 1.0f },
                           Case{ 1.2f, 0.0f, 1.0f }, Case{ -0.3f, 1.0f, 0.0f },
                           // 12.5 steps: halves round away from zero.
                           Case{ 0.125f, table (13), table (87) }, Case{ 0.254f, table (25), table (75) },
                           Case{ std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f },
                           Case{ std::numeric_limits<float>::infinity(), 0.0f, 1.0f } })
    {
        SCOPED_TRACE (c.position);
        EXPECT_EQ (VQEqualPower::getEqualPowerGain (c.position, true), c.falling);
        EXPECT_EQ (VQEqualPower::getEqualPowerGain (c.position, false), c.rising);
    }
}
