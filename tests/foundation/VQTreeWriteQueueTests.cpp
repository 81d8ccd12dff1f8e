/*
 * Pushes property writes into a queue, in two tests from a second thread, and checks what reaches
 * the tree once they are applied on the message thread. Handles from addNode name the target, and
 * the queue resolves them when a write is applied, not when it is pushed. One test lets the
 * message loop do the applying; the others call applyPending themselves, which makes the moment of
 * each change exact.
 */
#include <gtest/gtest.h>

#include "foundation/VQTreeWriteQueue.h"
#include "support/VQAllocationCounter.h"
#include "support/VQMessageLoop.h"

#include <thread>

namespace
{
// Created ahead of time because building an Identifier from text goes through a string pool and
// may allocate, which would spoil the allocation counts in the producer threads.
const juce::Identifier volume{ "volume" };
const juce::Identifier note{ "note" };
const juce::Identifier muted{ "muted" };
} // namespace

TEST (VQTreeWriteQueue, appliesWritesFromAnotherThreadOnTheMessageThreadInPushOrder)
{
    juce::ValueTree tree ("knob");
    // Room for all 102 writes, as none can be applied while the message thread waits in join.
    VQTreeWriteQueue queue (256);
    const auto handle = queue.addNode (tree);

    // Each write records which message-thread call saw it, so a stale or reordered write shows up.
    std::vector<double> seen;
    struct Recorder : juce::ValueTree::Listener
    {
        std::vector<double>& seen;
        explicit Recorder (std::vector<double>& s)
            : seen (s)
        {
        }
        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& name) override
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            if (name == volume)
                seen.push_back ((double) t[name]);
        }
    } recorder (seen);
    tree.addListener (&recorder);

    std::thread producer (
        [&]
        {
            VQAllocationCounter counter;
            // Each value differs from the one before; a tree does not notify its listeners when a
            // property is set to the value it already has.
            for (int i = 0; i < 100; ++i)
                EXPECT_TRUE (queue.push (VQTreeWrite::ofNumber (handle, volume, i * 0.5)));
            EXPECT_TRUE (queue.push (VQTreeWrite::ofInteger (handle, note, 61)));
            EXPECT_TRUE (queue.push (VQTreeWrite::ofBoolean (handle, muted, true)));
            EXPECT_EQ (counter.allocations(), 0);
            EXPECT_EQ (counter.frees(), 0);
        });
    producer.join();
    EXPECT_FALSE (tree.hasProperty (volume)) << "nothing is written off the message thread";

    // muted was pushed last, so once it appears the earlier writes have been applied too.
    ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return tree.hasProperty (muted); }));
    ASSERT_EQ (seen.size(), 100u);
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ (seen[i], (double) i * 0.5);
    // The value must keep its type; the cast on the next line would also accept a double.
    EXPECT_TRUE (tree[note].isInt());
    EXPECT_EQ ((int) tree[note], 61);
    EXPECT_TRUE (tree[muted].isBool());
    EXPECT_EQ (queue.getDroppedCount(), 0);
    // The recorder is destroyed before the tree, so it has to be detached first.
    tree.removeListener (&recorder);
}

TEST (VQTreeWriteQueue, countsPushesDroppedWhileFullAndKeepsTheOnesThatFit)
{
    juce::ValueTree tree ("knob");
    VQTreeWriteQueue queue (4, nullptr, 60000);
    const auto handle = queue.addNode (tree);
    for (int i = 0; i < 10; ++i)
        queue.push (VQTreeWrite::ofInteger (handle, note, i));
    // Ten pushes into four places drop six. The newest are lost, not the oldest: notes 0 to 3 are
    // applied and 3 remains.
    EXPECT_EQ (queue.getDroppedCount(), 6);
    EXPECT_EQ (queue.applyPending(), 4);
    EXPECT_EQ ((int) tree[note], 3) << "the first four arrive, in order";

    EXPECT_TRUE (queue.push (VQTreeWrite::ofInteger (handle, note, 42))) << "room again once applied";
    queue.applyPending();
    EXPECT_EQ ((int) tree[note], 42);
}

TEST (VQTreeWriteQueue, aFlaggedPushIsOneUndoStepAndPlainPushesAreNone)
{
    juce::UndoManager undo;
    juce::ValueTree tree ("control");
    // The starting values are set without the undo manager, so the history holds nothing but what
    // the queue adds.
    tree.setProperty (note, 10, nullptr);
    tree.setProperty (volume, 0.25, nullptr);
    VQTreeWriteQueue queue (16, &undo, 60000);
    const auto handle = queue.addNode (tree);

    const VQTreeWrite learned[] = { VQTreeWrite::ofInteger (handle, note, 74),
                                    VQTreeWrite::ofNumber (handle, volume, 0.75) };
    // The two writes go in as one batch with the flag set, so a single undo has to restore both 10
    // and 0.25.
    ASSERT_TRUE (queue.push (learned, 2, true));
    queue.push (VQTreeWrite::ofBoolean (handle, muted, true));
    queue.applyPending();
    EXPECT_EQ ((int) tree[note], 74);
    EXPECT_TRUE ((bool) tree[muted]);

    ASSERT_TRUE (undo.canUndo());
    undo.undo();
    EXPECT_EQ ((int) tree[note], 10);
    EXPECT_EQ ((double) tree[volume], 0.25);
    EXPECT_TRUE ((bool) tree[muted]) << "the plain write is not part of any step";
    EXPECT_FALSE (undo.canUndo());
}

TEST (VQTreeWriteQueue, writesFollowTheNodeAHandlePointsAtWhenTheyArrive)
{
    juce::ValueTree before ("knob"), after ("knob");
    VQTreeWriteQueue queue (16, nullptr, 60000);
    const auto handle = queue.addNode (before);
    queue.push (VQTreeWrite::ofInteger (handle, note, 5));
    queue.setNode (handle, after);                     // a preset load replaced the node
    queue.push (VQTreeWrite::ofInteger (99, note, 6)); // never handed out
    queue.applyPending();
    EXPECT_FALSE (before.hasProperty (note));
    EXPECT_EQ ((int) after[note], 5);

    queue.setNode (handle, {});
    queue.push (VQTreeWrite::ofInteger (handle, note, 7));
    // The write is taken from the queue and counted although its handle no longer leads to a node.
    EXPECT_EQ (queue.applyPending(), 1);
    EXPECT_EQ ((int) after[note], 5);
}

TEST (VQTreeWriteQueue, deferredWritesKeepTheirPlaceAmongAttributeWrites)
{
    juce::ValueTree tree ("knob");
    VQTreeWriteQueue queue (16, nullptr, 60000);
    const auto handle = queue.addNode (tree);

    // The handler records the record it got and what the tree held then.
    struct Record
    {
        int serial;
        double value;
    };
    std::vector<std::pair<int, juce::var>> handled;
    queue.setDeferredHandler (
        [&] (const VQDeferredTreeWrite& write)
        {
            EXPECT_FALSE (queue.isApplying()) << "the handler's own edits are not the queue's writes";
            // The type asked for here must be the one the record was pushed with.
            const auto record = write.as<Record>();
            handled.emplace_back (record.serial, tree[volume]);
            tree.setProperty (note, record.value, nullptr);
        });

    std::thread producer (
        [&]
        {
            const VQAllocationCounter counter;
            queue.push (VQTreeWrite::ofNumber (handle, volume, 1.0));
            queue.push (VQDeferredTreeWrite::of (Record{ 7, 70.0 }));
            queue.push (VQTreeWrite::ofNumber (handle, volume, 2.0));
            queue.push (VQDeferredTreeWrite::of (Record{ 8, 80.0 }));
            EXPECT_EQ (counter.allocations() + counter.frees(), 0);
        });
    producer.join();

    // Deferred records count alongside property writes. Record 7 sees volume 1.0 and record 8 sees
    // 2.0, which shows that neither kind overtakes the other.
    EXPECT_EQ (queue.applyPending(), 4);
    ASSERT_EQ (handled.size(), 2u);
    EXPECT_EQ (handled[0], std::make_pair (7, juce::var (1.0)));
    EXPECT_EQ (handled[1], std::make_pair (8, juce::var (2.0)));
    EXPECT_EQ ((double) tree[note], 80.0);
}
