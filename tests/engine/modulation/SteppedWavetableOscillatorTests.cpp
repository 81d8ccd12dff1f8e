/*
 * Checks the oscillator against real saw tables: which table a frequency selects, what happens to
 * the phase when the table changes, and how many periods come out per second. Each test calls
 * setFrequency() before reading, since that call picks both the table and the step through it.
 * Phase is measured in samples of the current table, so its number changes with the table while
 * the place in the period stays.
 */
#include <gtest/gtest.h>

#include "engine/modulation/SteppedWavetableOscillator.h"

namespace
{
const VQLFOWavetables& sharedTables()
{
    static const VQLFOWavetables tables;
    return tables;
}

// Periods counted by crossings of a level the saw passes twice per period: once on its slope and
// once where the interpolation runs from the table's end back to its start.
int countSawPeriods (SteppedWavetableOscillator& osc, int numSamples)
{
    // The saw runs between about pi/2 and -pi/2, so 0.1 lies well inside its range. Direction does
    // not matter, which lets negative frequencies use the same count.
    constexpr float level = 0.1f;
    int crossings = 0;
    bool above = osc.getNextSample() > level;
    for (int i = 1; i < numSamples; ++i)
    {
        const bool nowAbove = osc.getNextSample() > level;
        crossings += nowAbove != above ? 1 : 0;
        above = nowAbove;
    }
    return crossings / 2;
}
} // namespace

TEST (SteppedWavetableOscillator, choosesTheLongestTableThatFitsInOnePeriod)
{
    struct Case
    {
        float frequency, sampleRate;
        int tableLength;
    };
    // The period in samples decides: 44100 / 100 = 441 holds 256 points but not 512. A period of
    // exactly 512 still gets the 512 table. The sign is ignored, and a zero sample rate falls to
    // the shortest table.
    for (const auto& c : { Case{ 10.0f, 44100.0f, 1024 }, Case{ 100.0f, 44100.0f, 256 }, Case{ 20000.0f, 44100.0f, 4 },
                           Case{ 44100.0f / 512.0f, 44100.0f, 512 }, Case{ 44100.0f / 511.0f, 44100.0f, 256 },
                           Case{ 1.0e9f, 44100.0f, 4 }, Case{ -100.0f, 44100.0f, 256 }, Case{ 0.0f, 44100.0f, 1024 },
                           Case{ 10.0f, 0.0f, 4 } })
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " Hz at " << c.sampleRate);
        SteppedWavetableOscillator osc (sharedTables().sawTables);
        osc.setFrequency (c.frequency, c.sampleRate);
        EXPECT_EQ (osc.getTableLength(), c.tableLength);
    }
}

TEST (SteppedWavetableOscillator, tableChangeKeepsThePositionInThePeriod)
{
    SteppedWavetableOscillator osc (sharedTables().sawTables);
    osc.setFrequency (10.0f, 10240.0f); // one table sample per output sample
    osc.skip (512);
    ASSERT_EQ (osc.getTableLength(), 1024);
    ASSERT_EQ (osc.getPhase(), 512.0f);

    osc.setFrequency (20.0f, 10240.0f);
    EXPECT_EQ (osc.getTableLength(), 512);
    EXPECT_EQ (osc.getPhase(), 256.0f);
    osc.setFrequency (20.0f, 10240.0f);
    EXPECT_EQ (osc.getPhase(), 256.0f) << "unchanged settings leave the phase alone";

    // Crossing a table boundary mid-period does not jump the output.
    osc.setFrequency (80.0f, 44100.0f);
    // At 80 Hz a period is 551 samples, so the 512 table serves; at 90 Hz it is 490, which forces
    // 256.
    osc.skip (200);
    const auto before = osc.getNextSample();
    osc.setFrequency (90.0f, 44100.0f);
    EXPECT_EQ (osc.getTableLength(), 256);
    EXPECT_NEAR (osc.getNextSample(), before, 0.05f);
}

TEST (SteppedWavetableOscillator, sawRunsAtItsFrequencyOnEveryTable)
{
    for (float f : { 3.0f, 100.0f, -100.0f, 1000.0f, 5000.0f })
    {
        SCOPED_TRACE (f);
        SteppedWavetableOscillator osc (sharedTables().sawTables);
        osc.setFrequency (f, 44100.0f);
        // 44100 samples are one second, so periods equal Hz. The tolerance of one covers a period
        // cut off at either end.
        EXPECT_NEAR (countSawPeriods (osc, 44100), std::abs (f), 1.0f);
    }
}
