/*
 * Checks how modulation records are stored per sub-block of 64 samples and how their targets are
 * numbered. A VQModulationTargets table gives each distinct target a number; a VQModulationData
 * store is pointed at such a table, and its records then carry the number instead of the full
 * target. The store needs its table before add(), and it drops what it cannot place instead of
 * growing. Stores can be merged, reset between blocks, cleared and resized, and can be asked
 * whether a given target was written.
 */
#include <gtest/gtest.h>

#include "engine/modulation/VQModulationData.h"

#include <initializer_list>
#include <vector>

namespace
{
// Level and type are the same for every record, so tests tell targets apart by parameter, group,
// effect and tags. The defaults of -1 leave group and effect unset. The tag list must fit the
// record's fixed tag array, as the loop does not check.
ModulationRecord record (int parameter, double value, int groupIndex = -1, std::initializer_list<int> tags = {},
                         int behaviour = 0, int effectIndex = -1)
{
    ModulationRecord r;
    r.level = 2;
    r.type = 5;
    r.parameter = parameter;
    r.groupIndex = groupIndex;
    r.effectIndex = effectIndex;
    for (auto t : tags)
        r.tags[(size_t) r.tagCount++] = t;
    r.modBehavior = behaviour;
    r.value = value;
    return r;
}
// A table numbering the targets of these records, in order.
VQModulationTargets tableOf (std::initializer_list<ModulationRecord> records)
{
    // A target listed twice keeps its first number, so the order of first appearance decides the
    // numbering.
    VQModulationTargets table;
    for (const auto& r : records)
        table.add (r);
    return table;
}
} // namespace

TEST (VQModulationData, recordsLandInTheirSubBlockAndBlocksRoundUp)
{
    struct Case
    {
        int samples;
        int subBlocks;
    };
    // The count is samples / 64 rounded up: 64 fits in one, 65 needs a second, and 100 also gives
    // two. Zero and negative lengths give none.
    for (const auto c :
         { Case{ 0, 0 }, Case{ -5, 0 }, Case{ 1, 1 }, Case{ 64, 1 }, Case{ 65, 2 }, Case{ 100, 2 }, Case{ 2048, 32 } })
    {
        SCOPED_TRACE (c.samples);
        EXPECT_EQ (VQModulationData::numSubBlocksFor (c.samples), c.subBlocks);
    }

    // A 100-sample block: samples 0-63 and 64-99.
    const auto table = tableOf ({ record (1, 0.0), record (2, 0.0) });
    // The second argument is how many records each sub-block can hold; here the two records of
    // sub-block 1 fill it exactly.
    VQModulationData data (VQModulationData::numSubBlocksFor (100), 2);
    // The store keeps this pointer, not a copy, so the table has to outlive it.
    data.useTargets (&table);
    EXPECT_FALSE (data.hasRecords());
    data.add (0, record (1, 0.25));
    data.add (1, record (1, 0.5));
    data.add (1, record (2, 0.75));

    EXPECT_EQ (data.getNumUsedSubBlocks(), 2);
    ASSERT_EQ (data.getSubBlock (0).size(), 1);
    EXPECT_EQ (data.getSubBlock (0)[0].value, 0.25);
    ASSERT_EQ (data.getSubBlock (1).size(), 2);
    EXPECT_EQ (data.getSubBlock (1)[0].value, 0.5);
    EXPECT_EQ (data.getSubBlock (1)[1].target, 1) << "a record carries its target's number in the table";
    // The record holds only number 1; targetOf() looks it up in the table and finds parameter 2.
    EXPECT_EQ (data.getSubBlock (1).targetOf (data.getSubBlock (1)[1]).parameter, 2);
}

TEST (VQModulationData, fullListsMissingSubBlocksAndUnknownTargetsDropRecordsWithoutGrowing)
{
    const auto table = tableOf ({ record (1, 0.0) });
    VQModulationData none (2, 0); // a bank without bindings
    none.useTargets (&table);
    none.add (0, record (1, 1.0));
    none.add (1, record (1, 1.0));
    EXPECT_EQ (none.getSubBlock (0).size(), 0);
    EXPECT_EQ (none.getSubBlock (1).size(), 0);
    EXPECT_FALSE (none.isTargetModulated (5, 2, 1, -1, -1, nullptr, 0)) << "a dropped record modulates nothing";

    VQModulationData one (1, 1);
    // Without a table the record is dropped, and it must not take the single place that the next
    // two adds compete for.
    one.add (0, record (1, 1.0));
    EXPECT_FALSE (one.hasRecords() && one.getSubBlock (0).size() > 0) << "no table: nothing to number it in";
    one.useTargets (&table);
    one.add (0, record (1, 1.0));
    one.add (0, record (1, 2.0));
    ASSERT_EQ (one.getSubBlock (0).size(), 1);
    EXPECT_EQ (one.getSubBlock (0)[0].value, 1.0) << "the first record keeps its place";

    // With one sub-block only index 0 is valid. Neither stray index may add a sub-block or raise
    // the used count.
    one.add (1, record (1, 3.0)); // beyond the prepared block
    one.add (-1, record (1, 3.0));
    EXPECT_EQ (one.getNumSubBlocks(), 1);
    EXPECT_EQ (one.getNumUsedSubBlocks(), 1);

    VQModulationData other (1, 2);
    other.useTargets (&table);
    other.add (0, record (2, 1.0)); // a target the table does not hold
    // This overload takes the target's number directly. The table holds one target, so 0 is the
    // only number it accepts.
    other.add (0, 5, 0, 1.0);       // a number past the table
    other.add (0, -1, 0, 1.0);
    EXPECT_EQ (other.getSubBlock (0).size(), 0);
    // Dropped records must not count as written targets, or isTargetModulated() could report a
    // change that never happens.
    EXPECT_EQ (other.getNumTargets(), 0);
}

TEST (VQModulationTargets, targetsAreDistinctByAllFieldsAndTagOrder)
{
    // add() returns the target's number: the next free one for a new target, the existing one for
    // a repeat.
    VQModulationTargets table;
    EXPECT_EQ (table.add (record (3, 0.1, 0, { 1, 2 })), 0);
    EXPECT_EQ (table.add (record (3, 0.2, 0, { 1, 2 })), 0);    // same target, other value
    EXPECT_EQ (table.add (record (3, 0.3, 0, { 2, 1 })), 1);    // tag order differs
    EXPECT_EQ (table.add (record (3, 0.4, 1, { 1, 2 })), 2);    // group differs
    EXPECT_EQ (table.add (record (3, 0.5, 0, { 1, 2 }, 1)), 0); // behaviour is not part of the target
    EXPECT_EQ (table.add (record (3, 0.5, 0, { 1 })), 3);       // a prefix of the tags is another target
    EXPECT_EQ (table.size(), 4);
    // A lookup ignores the value as well, and reports -1 for an unknown target without adding it.
    EXPECT_EQ (table.indexOf (record (3, 0.0, 1, { 1, 2 })), 2);
    EXPECT_EQ (table.indexOf (record (4, 0.0, 1, { 1, 2 })), -1);
    EXPECT_EQ (table[1].tags[0], 2);

    // The tables are compared number by number. This one lists the four targets in the order they
    // first appeared above, so each gets the same number again.
    const auto same = tableOf ({ record (3, 0.0, 0, { 1, 2 }), record (3, 0.0, 0, { 2, 1 }),
                                 record (3, 0.0, 1, { 1, 2 }), record (3, 0.0, 0, { 1 }) });
    const auto reordered = tableOf ({ record (3, 0.0, 0, { 2, 1 }), record (3, 0.0, 0, { 1, 2 }),
                                      record (3, 0.0, 1, { 1, 2 }), record (3, 0.0, 0, { 1 }) });
    EXPECT_TRUE (table.sameAs (same));
    EXPECT_FALSE (table.sameAs (reordered)) << "the same targets under other numbers";
    EXPECT_FALSE (table.sameAs (VQModulationTargets{}));
}

TEST (VQModulationData, mergeCopiesWrittenSubBlocksThenOwnRecordsFollow)
{
    const auto table = tableOf ({ record (1, 0.0), record (7, 0.0) });
    VQModulationData global (2, 1);
    global.useTargets (&table);
    global.add (0, record (1, 0.1));
    global.add (1, record (1, 0.2));

    // A capacity of two leaves room for the one merged record and the voice's own; with one, the
    // voice's record would be dropped.
    VQModulationData voice (2, 2);
    voice.useTargets (&table);
    // Merging comes before the voice's own records, so the global record is first in each list.
    // Both stores use the same table here, and the numbers stay valid as they are.
    voice.mergeFrom (global);
    EXPECT_EQ (voice.getNumUsedSubBlocks(), 2);
    voice.add (0, record (7, 0.9));

    ASSERT_EQ (voice.getSubBlock (0).size(), 2);
    EXPECT_EQ (voice.getSubBlock (0)[0].value, 0.1);
    EXPECT_EQ (voice.getSubBlock (0)[1].value, 0.9);
    EXPECT_EQ (voice.getSubBlock (1)[0].value, 0.2);
    EXPECT_EQ (voice.getNumTargets(), 2);

    // While a new table is on its way to one of the banks, a merged record is found by its target in
    // the other table; one the other table lacks is dropped.
    const auto renumbered = tableOf ({ record (7, 0.0), record (1, 0.0) });
    VQModulationData own (2, 2);
    own.useTargets (&renumbered);
    own.add (0, record (7, 0.9));
    // The merge appends after the own record. Parameter 1 is number 0 in the global table but 1 in
    // this one, so the number has to be translated on the way; copied as it is, it would point at
    // parameter 7.
    own.mergeFrom (global);
    const auto& first = own.getSubBlock (0);
    ASSERT_EQ (first.size(), 2);
    EXPECT_EQ (first.targetOf (first[0]).parameter, 7);
    EXPECT_EQ (first[1].target, 1);
    EXPECT_EQ (first.targetOf (first[1]).parameter, 1);
    EXPECT_EQ (first[1].value, 0.1);

    const auto lacking = tableOf ({ record (7, 0.0) });
    VQModulationData partial (2, 2);
    partial.useTargets (&lacking);
    partial.mergeFrom (global);
    EXPECT_EQ (partial.getSubBlock (0).size(), 0);

    // The next block starts empty, reuses the storage and keeps its table.
    voice.reset();
    EXPECT_FALSE (voice.hasRecords());
    EXPECT_EQ (voice.getNumTargets(), 0);
    EXPECT_EQ (voice.getSubBlock (0).size(), 0);
    EXPECT_EQ (voice.getSubBlock (0).capacity(), 2);
    EXPECT_EQ (voice.getTargets(), &table);
}

TEST (VQModulationData, clearBlanksRecordsAndResizeKeepsOrReplacesLists)
{
    const auto table = tableOf ({ record (3, 0.5, 4, { 9 }), record (3, 0.5) });
    VQModulationData data (2, 2);
    data.useTargets (&table);
    data.add (0, record (3, 0.5, 4, { 9 }));
    data.clear();
    EXPECT_FALSE (data.hasRecords());
    // Slot 0 can still be read after clear(), and holds a value of 0.0 in place of the 0.5 written
    // before.
    EXPECT_EQ (data.getSubBlock (0)[0].value, 0.0);
    EXPECT_EQ (data.getSubBlock (0)[0].target, 0);
    EXPECT_EQ (data.getNumTargets(), 0);

    // Written to sub-block 1 so that growing from two to four sub-blocks has a record to preserve.
    data.add (1, record (3, 0.5));
    data.resize (4, 2); // same capacity: records kept, new lists empty
    EXPECT_EQ (data.getSubBlock (1).size(), 1);
    EXPECT_EQ (data.getSubBlock (3).capacity(), 2);

    data.resize (1, 3); // new capacity: every list fresh, surplus lists gone
    EXPECT_EQ (data.getNumSubBlocks(), 1);
    EXPECT_EQ (data.getSubBlock (0).capacity(), 3);
    EXPECT_EQ (data.getSubBlock (0).size(), 0);
    EXPECT_LE (data.getNumUsedSubBlocks(), 1);

    // One negative argument cancels the whole call, and the single sub-block remains. A negative
    // count in the constructor gives an empty store instead.
    data.resize (-1, 5);
    EXPECT_EQ (data.getNumSubBlocks(), 1) << "negative sizes are ignored";
    VQModulationData empty (-1, 4);
    EXPECT_EQ (empty.getNumSubBlocks(), 0);
}

TEST (VQModulationData, isTargetModulatedMatchesGroupTagsAndEffect)
{
    // The second target is in the table but is never written, which separates being known from
    // being modulated.
    const auto table = tableOf ({ record (3, 1.0, /*group*/ 4, { 7, 8 }, 0, /*effect*/ 2), record (4, 0.0) });
    VQModulationData data (1, 4);
    data.useTargets (&table);
    EXPECT_FALSE (data.isTargetModulated (5, 2, 3, -1, -1, nullptr, 0)) << "nothing written";

    // Both records are stored, yet they share one target number, so the store counts one target.
    data.add (0, record (3, 1.0, /*group*/ 4, { 7, 8 }, 0, /*effect*/ 2));
    data.add (0, record (3, 0.5, /*group*/ 4, { 7, 8 }, 0, /*effect*/ 2));
    EXPECT_EQ (data.getNumTargets(), 1) << "a target written twice is noted once";
    const int shared[] = { 8 };
    const int other[] = { 1 };

    // A group or effect of -1 in the query matches any. The tags are those of the thing being
    // asked about, and may be null when tagCount is 0.
    struct Case
    {
        const char* name;
        int type;
        int parameter;
        int group;
        int effect;
        const int* tags;
        int tagCount;
        bool expected;
    };
    // Group and tags are alternatives: sharing tag 8 is enough in group 5, and group 4 is enough
    // without a shared tag, but missing both fails. Type, parameter and effect must match in every
    // case.
    for (const auto& c :
         { Case{ "any group, any effect", 5, 3, -1, -1, nullptr, 0, true },
           Case{ "in the table but not written", 5, 4, -1, -1, nullptr, 0, false },
           Case{ "wrong type", 1, 3, -1, -1, nullptr, 0, false }, Case{ "same group", 5, 3, 4, -1, nullptr, 0, true },
           Case{ "other group", 5, 3, 5, -1, nullptr, 0, false },
           Case{ "shared tag, other group", 5, 3, 5, -1, shared, 1, true },
           Case{ "no shared tag but same group", 5, 3, 4, -1, other, 1, true },
           Case{ "no shared tag, other group", 5, 3, 5, -1, other, 1, false },
           Case{ "same effect", 5, 3, -1, 2, nullptr, 0, true },
           Case{ "other effect", 5, 3, -1, 1, nullptr, 0, false } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (data.isTargetModulated (c.type, 2, c.parameter, c.group, c.effect, c.tags, c.tagCount), c.expected);
    }
}
