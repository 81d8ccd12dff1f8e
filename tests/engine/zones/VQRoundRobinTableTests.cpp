/*
 * Checks the table that decides which zone of a round robin sequence may play. An event advances
 * the table for one trigger, and a position is then read by sequence length, trigger and mode;
 * positions run from 1 to the length. Row 0 serves zones with sequence length 0 and takes its
 * length from the largest one raised. A reset puts positions back to 1 and clears that length.
 */
#include <gtest/gtest.h>

#include "engine/zones/VQRoundRobinTable.h"

#include <thread>

namespace
{
constexpr int attack = 0;
constexpr int release = 1;

// Advances before each read, so the start position 1 is not recorded first: with length 3 the list
// begins 2, 3, 1.
std::vector<int> positionsAfterEachEvent (VQRoundRobinTable& table, int length, int mode, int events)
{
    std::vector<int> seen;
    for (int i = 0; i < events; ++i)
    {
        // Neither length nor mode is passed, so one event moves the rows for different lengths and
        // modes together.
        table.advance (attack);
        seen.push_back (table.getPosition (length, attack, mode));
    }
    return seen;
}
} // namespace

TEST (VQRoundRobinTable, roundRobinStartsAtTwoAfterResetAndCycles)
{
    VQRoundRobinTable table;
    EXPECT_EQ (positionsAfterEachEvent (table, 3, VQRoundRobinTable::modeRoundRobin, 6),
               (std::vector<int>{ 2, 3, 1, 2, 3, 1 }));

    table.reset();
    EXPECT_EQ (table.getPosition (3, attack, VQRoundRobinTable::modeRoundRobin), 1);
    EXPECT_EQ (positionsAfterEachEvent (table, 3, VQRoundRobinTable::modeRoundRobin, 2), (std::vector<int>{ 2, 3 }));

    // Only the trigger of the event moves.
    EXPECT_EQ (table.getPosition (3, release, VQRoundRobinTable::modeRoundRobin), 1);
}

TEST (VQRoundRobinTable, zoneTestUsesTheRowOfItsLengthAndModeAlwaysPasses)
{
    VQRoundRobinTable table;
    table.advance (attack); // position 2 in every row longer than 1

    struct Case
    {
        int mode, seqLength, seqPosition;
        bool passes;
    };
    // One event has put the longer rows at 2: the length 4 zone passes at position 2 and fails at
    // 1, while modeAlways passes at 3 regardless.
    for (const auto& c :
         { Case{ VQRoundRobinTable::modeAlways, 4, 3, true }, Case{ VQRoundRobinTable::modeRoundRobin, 4, 2, true },
           Case{ VQRoundRobinTable::modeRoundRobin, 4, 1, false },
           Case{ VQRoundRobinTable::modeRoundRobin, 1, 1, true }, // length 1 never moves
           Case{ VQRoundRobinTable::modeRoundRobin, 1, 2, false },
           Case{ VQRoundRobinTable::modeRoundRobin, 0, 1, true },     // row 0, length 0: stays at 1
           Case{ VQRoundRobinTable::modeRoundRobin, 150, 2, true } }) // beyond 99: row 99
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " length " << c.seqLength << " position "
                                         << c.seqPosition);
        EXPECT_EQ (table.passes (attack, c.mode, c.seqLength, c.seqPosition), c.passes);
    }
}

TEST (VQRoundRobinTable, rowZeroTakesItsLengthFromTheZonesAndLosesItOnReset)
{
    VQRoundRobinTable table;
    // Only a larger length takes effect: 2, then 4, then 3 leaves 4.
    table.raiseAutomaticLength (attack, VQRoundRobinTable::modeRoundRobin, 2);
    table.raiseAutomaticLength (attack, VQRoundRobinTable::modeRoundRobin, 4);
    table.raiseAutomaticLength (attack, VQRoundRobinTable::modeRoundRobin, 3);
    EXPECT_EQ (table.getLength (0, attack, VQRoundRobinTable::modeRoundRobin), 4);
    EXPECT_EQ (positionsAfterEachEvent (table, 0, VQRoundRobinTable::modeRoundRobin, 5),
               (std::vector<int>{ 2, 3, 4, 1, 2 }));

    table.reset();
    EXPECT_EQ (table.getLength (0, attack, VQRoundRobinTable::modeRoundRobin), 0);
    // With length 0 there is nothing to step through, so events leave the position at 1.
    EXPECT_EQ (positionsAfterEachEvent (table, 0, VQRoundRobinTable::modeRoundRobin, 2), (std::vector<int>{ 1, 1 }));
}

TEST (VQRoundRobinTable, randomNeverRepeatsWhileTrueRandomDoes)
{
    // The seed changes from run to run, and the trace prints it so that a failing run can be
    // repeated.
    const auto seed = juce::Time::currentTimeMillis();
    SCOPED_TRACE (testing::Message() << "seed " << seed);

    for (int length : { 2, 3, 7 })
    {
        VQRoundRobinTable table;
        table.setRandomSeed (seed);
        const auto random = positionsAfterEachEvent (table, length, VQRoundRobinTable::modeRandom, 2000);
        const auto trueRandom = positionsAfterEachEvent (table, length, VQRoundRobinTable::modeTrueRandom, 2000);

        std::vector<int> counts ((size_t) length + 1, 0);
        // A new table stands at 1, so the first random event must also move away from 1.
        int previous = 1, repeats = 0;
        for (auto p : random)
        {
            ASSERT_TRUE (p >= 1 && p <= length);
            EXPECT_NE (p, previous);
            previous = p;
            ++counts[(size_t) p];
        }
        // The floor is half an even share: for length 7 it is 2000 / 7 / 2 = 142 in integer
        // division. For length 2, never repeating forces strict alternation, 1000 each.
        for (int p = 1; p <= length; ++p)
            EXPECT_GT (counts[(size_t) p], 2000 / length / 2) << "position " << p << " of " << length << " starved";

        for (size_t i = 1; i < trueRandom.size(); ++i)
            repeats += trueRandom[i] == trueRandom[i - 1] ? 1 : 0;
        EXPECT_GT (repeats, 0) << "true_random may repeat a position";
    }
}

TEST (VQRoundRobinTable, resetAndRaiseFromOtherThreadsNeverLeaveAPositionOutOfRange)
{
    VQRoundRobinTable table;
    std::atomic<bool> done{ false };
    std::thread loader (
        [&]
        {
            // Lengths run from 1 to 5, hence the upper bound in the reader; a reset in between
            // sets the length to 0, where the position must still read 1.
            for (int i = 0; ! done.load(); ++i)
            {
                table.raiseAutomaticLength (attack, VQRoundRobinTable::modeRandom, 1 + i % 5);
                if (i % 64 == 0)
                    table.reset();
            }
        });

    for (int i = 0; i < 50000; ++i)
    {
        table.advance (attack);
        const auto position = table.getPosition (0, attack, VQRoundRobinTable::modeRandom);
        ASSERT_GE (position, 1);
        ASSERT_LE (position, 5);
    }
    // Ends the loader's loop; the join would otherwise never return.
    done = true;
    loader.join();
}
