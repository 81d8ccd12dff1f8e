/*
 * Checks the contents of the precomputed sine, saw and square tables: their lengths, the closing
 * sample that equals the first, their peaks and where the square changes sign. The first two tests
 * read one shared set, while the last builds square tables directly by length. Saw and square come
 * in nine lengths from 1024 down to 4, index 0 being the longest.
 */
#include <gtest/gtest.h>

#include "engine/modulation/VQLFOWavetables.h"

namespace
{
const VQLFOWavetables& sharedTables()
{
    // Built on first use and then shared, so the tests must only read it.
    static const VQLFOWavetables tables;
    return tables;
}
} // namespace

TEST (VQLFOWavetables, setsHalveInLengthAndEveryTableRepeatsItsFirstSample)
{
    const auto& t = sharedTables();
    EXPECT_EQ (t.sineTable.getNumChannels(), 1);
    EXPECT_EQ (t.sineTable.getNumSamples(), 1025);
    EXPECT_EQ (t.sineTable.getSample (0, 1024), t.sineTable.getSample (0, 0));

    for (size_t j = 0; j < 9; ++j)
    {
        // Index 0 gives 1024 points and index 8 gives 1024 >> 8 = 4. Each buffer holds one sample
        // more, so interpolation after the last point needs no wrap.
        const int points = 1024 >> j;
        SCOPED_TRACE (points);
        for (const auto* table : { &t.sawTables[j], &t.squareTables[j] })
        {
            EXPECT_EQ (table->getNumChannels(), 1);
            EXPECT_EQ (table->getNumSamples(), points + 1);
            EXPECT_EQ (table->getSample (0, points), table->getSample (0, 0));
        }
    }
}

TEST (VQLFOWavetables, waveformsHaveTheirShapeAndPeaks)
{
    const auto& t = sharedTables();
    // A quarter of 1024 is 256, where the sine peaks; three quarters is 768, its trough.
    EXPECT_NEAR (t.sineTable.getSample (0, 256), 1.0f, 1.0e-6f);
    EXPECT_NEAR (t.sineTable.getSample (0, 768), -1.0f, 1.0e-6f);
    EXPECT_NEAR (t.sineTable.getSample (0, 100), std::sin (100.0 * 2.0 * juce::MathConstants<double>::pi / 1024.0),
                 1.0e-6);

    // The saw's peak is pi/2, not 1.
    const auto& saw = t.sawTables[0];
    // The saw falls by pi/1024, about 0.003, per point. Its last point therefore stops one step
    // above -pi/2, inside the 0.01 margin.
    EXPECT_FLOAT_EQ (saw.getSample (0, 0), juce::MathConstants<float>::halfPi);
    EXPECT_GT (saw.getSample (0, 1023), -juce::MathConstants<float>::halfPi);
    EXPECT_LT (saw.getSample (0, 1023), -juce::MathConstants<float>::halfPi + 0.01f);

    const auto& saw4 = t.sawTables[8];
    const auto& square4 = t.squareTables[8];
    const float pi = juce::MathConstants<float>::pi;
    const float saw4Expected[] = { pi / 2.0f, pi / 4.0f, 0.0f, -pi / 4.0f, pi / 2.0f };
    const float square4Expected[] = { 1.0f, 1.0f, -1.0f, -1.0f, 1.0f };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (saw4.getSample (0, i), saw4Expected[i], 1.0e-6f) << i;
        EXPECT_EQ (square4.getSample (0, i), square4Expected[i]) << i;
    }
}

TEST (VQLFOWavetables, squareTablesSplitWhereTheAccumulatedPhaseCrossesPi)
{
    struct Case
    {
        int points, positive;
    };
    // The split is not simply half the length: 512, 256 and 128 points each keep one extra
    // positive sample, for example 257 positive and 255 negative.
    for (const auto& c : { Case{ 1024, 512 }, Case{ 512, 257 }, Case{ 256, 129 }, Case{ 128, 65 }, Case{ 64, 32 },
                           Case{ 32, 16 }, Case{ 16, 8 }, Case{ 8, 4 }, Case{ 4, 2 } })
    {
        SCOPED_TRACE (c.points);
        const auto table = VQLFOWavetables::createSquareTable (c.points);
        // The closing sample is left out, so both counts add up to the number of points.
        int positive = 0, negative = 0;
        for (int i = 0; i < c.points; ++i)
            (table.getSample (0, i) > 0.0f ? positive : negative)++;
        EXPECT_EQ (positive, c.positive);
        EXPECT_EQ (negative, c.points - c.positive);
    }
}
