/*
 * Checks the values of CurveTable for a convex, a linear and a concave shape: known points, exact
 * ends, clamping outside 0 to 1, and straight interpolation between neighbours.
 */
#include <gtest/gtest.h>

#include "instrument/CurveTable.h"

TEST (CurveTable, shapesRiseFromZeroToOneThroughTheirKnownPoints)
{
    const CurveTable concave{ 1.6f, CurveTable::Kind::mirrored };
    const CurveTable linear{ 1.0f, CurveTable::Kind::direct };
    const CurveTable convex{ 1.6f, CurveTable::Kind::direct };

    struct Case
    {
        float t, convex, concave;
    };
    // The mirrored kind is the direct one turned around, 1 - convex (1 - t): at 0.1 that is 1 -
    // 0.6450 = 0.3550. The tolerance is half a unit of the fourth decimal.
    for (const auto& c :
         { Case{ 0.1f, 0.0135f, 0.3550f }, Case{ 0.5f, 0.1218f, 0.8782f }, Case{ 0.9f, 0.6450f, 0.9865f } })
    {
        SCOPED_TRACE (c.t);
        EXPECT_NEAR (convex.getValue (c.t), c.convex, 5.0e-5f);
        EXPECT_NEAR (concave.getValue (c.t), c.concave, 5.0e-5f);
    }

    for (const auto* table : { &concave, &linear, &convex })
    {
        EXPECT_EQ (table->getValue (0.0f), 0.0f);
        EXPECT_EQ (table->getValue (1.0f), 1.0f);
        EXPECT_EQ (table->getValue (-0.5f), 0.0f) << "clamped below";
        EXPECT_EQ (table->getValue (7.0f), 1.0f) << "clamped above";
    }
    for (int i = 0; i <= 100; ++i)
    {
        const auto t = (float) i / 100.0f;
        ASSERT_NEAR (linear.getValue (t), t, 1.0e-6f) << i;
        ASSERT_NEAR (concave.getValue (t), 1.0f - convex.getValue (1.0f - t), 1.0e-5f) << "mirror at " << i;
    }
}

TEST (CurveTable, interpolatesBetweenPoints)
{
    const CurveTable convex{ 1.6f, CurveTable::Kind::direct };
    const auto a = convex.getValue (0.50f);
    const auto b = convex.getValue (0.51f);
    // 0.505 lies halfway, so a straight line between the neighbours gives their mean.
    EXPECT_NEAR (convex.getValue (0.505f), (a + b) / 2.0f, 1.0e-6f);
    EXPECT_NEAR (CurveTable (1.0f, CurveTable::Kind::direct).getValue (0.123f), 0.123f, 1.0e-6f);
}
