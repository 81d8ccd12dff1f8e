/*
 * Tests VQBoundedQueue first on one thread, where order and the full and empty answers are
 * predictable, then with several producers and consumers at once. tryPush and tryPop return false
 * instead of waiting, so the threaded loops simply try again.
 */
#include <gtest/gtest.h>

#include "foundation/VQBoundedQueue.h"

#include <thread>
#include <vector>

TEST (VQBoundedQueue, reportsFullAndEmptyAndKeepsOrderForOneThread)
{
    VQBoundedQueue<int> queue (3); // rounded up to 4
    EXPECT_EQ (queue.capacity(), 4);
    int v = -1;
    EXPECT_FALSE (queue.tryPop (v));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (queue.tryPush (i));
    EXPECT_FALSE (queue.tryPush (4));
    // Each pop frees the one cell that the following push fills. Round 0 pops 0 to 3 while pushing
    // 4 to 7, round 1 then expects 4 to 7.
    for (int round = 0; round < 3; ++round) // wraps around the cells
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_TRUE (queue.tryPop (v));
            EXPECT_EQ (v, round * 4 + i);
            EXPECT_TRUE (queue.tryPush ((round + 1) * 4 + i));
        }
}

TEST (VQBoundedQueue, everyItemComesOutExactlyOnceAcrossThreads)
{
    constexpr int producers = 3, consumers = 3, perProducer = 50000;
    VQBoundedQueue<int> queue (64);
    std::vector<std::atomic<int>> seen (producers * perProducer);
    std::atomic<int> popped{ 0 };

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back (
            [&, p]
            {
                // i advances only after a successful push, so a full queue delays an item but does
                // not skip it.
                for (int i = 0; i < perProducer;)
                    if (queue.tryPush (p * perProducer + i))
                        ++i;
            });
    for (int c = 0; c < consumers; ++c)
        threads.emplace_back (
            [&]
            {
                for (int v; popped.load() < producers * perProducer;)
                    if (queue.tryPop (v))
                    {
                        // Values are unique indices into seen: producer 2's item 7 is 2 * 50000 +
                        // 7 = 100007.
                        seen[(size_t) v].fetch_add (1);
                        popped.fetch_add (1);
                    }
            });
    for (auto& t : threads)
        t.join();

    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ (seen[i].load(), 1) << "item " << i;
}
