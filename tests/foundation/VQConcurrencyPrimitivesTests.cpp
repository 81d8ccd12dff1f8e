/*
 * Exercises two ways of passing data between a pair of threads: VQFifo, which delivers each item
 * in order, and VQSnapshotSlot, which hands over whole objects and lets the reader miss some. In
 * both tests one thread only writes and the other only reads.
 */
#include <gtest/gtest.h>

#include "foundation/VQFifo.h"
#include "foundation/VQSnapshotSlot.h"

#include <thread>

TEST (VQFifo, deliversInOrderAcrossThreadsAndReportsFull)
{
    VQFifo<int, 8> fifo;
    // All 8 slots must be usable; a ring that keeps one slot free would refuse the last push.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (fifo.tryPush (i));
    EXPECT_FALSE (fifo.tryPush (99)) << "full";
    for (int i = 0; i < 8; ++i)
    {
        int v = -1;
        ASSERT_TRUE (fifo.tryPop (v));
        EXPECT_EQ (v, i);
    }

    constexpr int count = 100000;
    std::thread producer (
        [&]
        {
            for (int i = 0; i < count;)
                if (fifo.tryPush (i))
                    ++i;
        });
    int expected = 0;
    for (int v; expected < count;)
    {
        if (fifo.tryPop (v))
        {
            ASSERT_EQ (v, expected++);
        }
    }
    producer.join();
}

TEST (VQSnapshotSlot, readerSeesWholeObjectsAndNothingLeaks)
{
    struct Table
    {
        // One value fills the whole table, so a mix of two tables shows as unequal elements.
        explicit Table (int v) { values.fill (v); }
        std::array<int, 64> values;
    };

    VQSnapshotSlot<Table> slot;
    EXPECT_EQ (slot.adopt(), nullptr);

    std::atomic<bool> done{ false };
    std::thread reader (
        [&]
        {
            int last = -1;
            while (! done.load())
            {
                if (const auto* t = slot.adopt())
                {
                    const int first = t->values[0];
                    for (auto v : t->values)
                        ASSERT_EQ (v, first) << "torn table";
                    // Greater or equal, because the reader may adopt the same table again or jump
                    // over tables published in between.
                    ASSERT_GE (first, last) << "went back to an older table";
                    last = first;
                }
            }
        });
    for (int i = 0; i < 2000; ++i)
        slot.publish (std::make_unique<const Table> (i));
    while (slot.hasPending())
        slot.collectGarbage();
    // Set only once nothing is pending, so the reader is still adopting while the loop above waits
    // for the last table.
    done = true;
    reader.join();
    EXPECT_EQ (slot.current()->values[0], 1999);
}
