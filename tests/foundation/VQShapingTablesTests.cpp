/*
 * Compares the tanh and atanh lookup tables with the standard functions across their ranges, then
 * checks that inputs beyond a range give the value at its nearest end.
 */
#include <gtest/gtest.h>

#include "foundation/VQShapingTables.h"

#include <cmath>

TEST (VQShapingTables, followTheirFunctionsInsideTheRange)
{
    const auto& tanhTable = VQShapingTables::tanhTable();
    const auto& atanhTable = VQShapingTables::atanhTable();
    for (float x = -20.0f; x <= 20.0f; x += 0.01f)
        ASSERT_NEAR (tanhTable (x), std::tanh (x), 2.0e-3f) << "x = " << x;
    // The tolerance grows with the result because atanh climbs steeply near 1: about 0.076 at
    // 0.999, where atanh is 3.8, but only about 0.00012 at 0.001. The fixed part keeps it from
    // vanishing for small values.
    for (float x = 0.001f; x <= 0.999f; x += 0.0005f)
        ASSERT_NEAR (atanhTable (x), std::atanh (x), 2.0e-2f * std::atanh (x) + 1.0e-4f) << "x = " << x;
}

TEST (VQShapingTables, clampInputsOutsideTheRangeToTheEnds)
{
    const auto& tanhTable = VQShapingTables::tanhTable();
    const auto& atanhTable = VQShapingTables::atanhTable();

    struct Case
    {
        const juce::dsp::LookupTableTransform<float>* table;
        float outside, end;
    };
    for (const auto& c :
         { Case{ &tanhTable, 25.0f, 20.0f }, Case{ &tanhTable, -25.0f, -20.0f }, Case{ &tanhTable, 1.0e30f, 20.0f },
           Case{ &atanhTable, 1.0f, 0.999f }, Case{ &atanhTable, 0.0f, 0.001f }, Case{ &atanhTable, -3.0f, 0.001f } })
    {
        SCOPED_TRACE (c.outside);
        EXPECT_FLOAT_EQ ((*c.table) (c.outside), (*c.table) (c.end));
    }
    EXPECT_NEAR (atanhTable (1.0f), 3.8f, 0.01f);
    EXPECT_NEAR (atanhTable (0.0f), 0.001f, 1.0e-5f);
    EXPECT_NEAR (tanhTable (-25.0f), -1.0f, 1.0e-6f);
}
