/*
 * Publishes counted objects into a slot and watches how many are alive while readers hold on to
 * old ones. Replacing an object does not destroy it while a read scope or a retained pointer still
 * refers to it; a later collectGarbage call on the writer's side does. The last test runs readers
 * against a fast writer.
 */
#include "foundation/VQSharedSnapshot.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct Tracked
{
    explicit Tracked (int v, std::atomic<int>& liveCount)
        : value (v)
        , live (liveCount)
    {
        ++live;
    }
    ~Tracked() { --live; }
    int value;
    // A reference, so the counter must outlive each object; the tests declare it before the slot
    // for that reason.
    std::atomic<int>& live;
};
} // namespace

TEST (VQSharedSnapshot, replacedObjectOutlivesAnOpenReadScope)
{
    std::atomic<int> live{ 0 };
    VQSharedSnapshot<Tracked> slot;
    EXPECT_FALSE (slot.read());

    slot.publish (std::make_unique<Tracked> (1, live));
    {
        const auto scope = slot.read();
        slot.publish (std::make_unique<Tracked> (2, live));
        EXPECT_EQ (scope->value, 1) << "a scope keeps the object it opened with";
        EXPECT_EQ (live.load(), 2);
        EXPECT_EQ (slot.read()->value, 2);
    }
    slot.collectGarbage();
    EXPECT_EQ (live.load(), 1);
    EXPECT_EQ (slot.numKeptAlive(), 0u);
}

TEST (VQSharedSnapshot, retainedObjectIsReleasedByTheWriterOnly)
{
    std::atomic<int> live{ 0 };
    VQSharedSnapshot<Tracked> slot;
    slot.publish (std::make_unique<Tracked> (1, live));

    // The read scope is a temporary that ends with this statement, so from here only the retained
    // pointer keeps object 1 alive.
    auto kept = slot.read().retain();
    slot.publish (std::make_unique<Tracked> (2, live));
    EXPECT_EQ (kept->value, 1);
    EXPECT_EQ (slot.numKeptAlive(), 1u);

    kept.reset(); // the reader lets go: nothing is freed on its thread
    EXPECT_EQ (live.load(), 2);

    slot.collectGarbage();
    EXPECT_EQ (live.load(), 1);
    EXPECT_EQ (slot.numKeptAlive(), 0u);
}

TEST (VQSharedSnapshot, readersOnOtherThreadsNeverSeeAFreedObject)
{
    std::atomic<int> live{ 0 };
    std::atomic<bool> stop{ false };
    // The slot starts filled, so the readers can dereference a scope without testing it first.
    VQSharedSnapshot<Tracked> slot (std::make_unique<Tracked> (0, live));

    std::vector<std::thread> readers;
    std::atomic<int> badReads{ 0 };
    for (int t = 0; t < 3; ++t)
        readers.emplace_back (
            [&]
            {
                while (! stop.load())
                {
                    const auto scope = slot.read();
                    if (scope->value < 0 || scope->live.load() <= 0)
                        ++badReads;
                }
            });

    for (int i = 1; i <= 20000; ++i)
        slot.publish (std::make_unique<Tracked> (i, live));

    stop = true;
    for (auto& r : readers)
        r.join();
    // With the readers joined no scope is open, so everything but the last published object can
    // go.
    slot.collectGarbage();

    EXPECT_EQ (badReads.load(), 0);
    EXPECT_EQ (live.load(), 1);
}
