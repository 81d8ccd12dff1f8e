#include <gtest/gtest.h>

#include "engine/modulation/VQModulationData.h"

#include <initializer_list>
#include <vector>

namespace
{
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
} // namespace

TEST (VQModulationData, recordsLandInTheirSubBlockAndBlocksRoundUp)
{
    struct Case
    {
        int samples;
        int subBlocks;
    };
    for (const auto c :
         { Case{ 0, 0 }, Case{ -5, 0 }, Case{ 1, 1 }, Case{ 64, 1 }, Case{ 65, 2 }, Case{ 100, 2 }, Case{ 2048, 32 } })
    {
        SCOPED_TRACE (c.samples);
        EXPECT_EQ (VQModulationData::numSubBlocksFor (c.samples), c.subBlocks);
    }

    // A 100-sample block: samples 0-63 and 64-99.
    VQModulationData data (VQModulationData::numSubBlocksFor (100), 2);
    EXPECT_FALSE (data.hasRecords());
    data.add (0, record (1, 0.25));
    data.add (1, record (1, 0.5));
    data.add (1, record (2, 0.75));

    EXPECT_EQ (data.getNumUsedSubBlocks(), 2);
    ASSERT_EQ (data.getSubBlock (0).size(), 1);
    EXPECT_EQ (data.getSubBlock (0)[0].value, 0.25);
    ASSERT_EQ (data.getSubBlock (1).size(), 2);
    EXPECT_EQ (data.getSubBlock (1)[0].value, 0.5);
    EXPECT_EQ (data.getSubBlock (1).targetOf (data.getSubBlock (1)[1]).parameter, 2);
}

TEST (VQModulationData, fullListsAndMissingSubBlocksDropRecordsWithoutGrowing)
{
    VQModulationData none (2, 0); // a bank without bindings
    none.add (0, record (1, 1.0));
    none.add (1, record (1, 1.0));
    EXPECT_EQ (none.getSubBlock (0).size(), 0);
    EXPECT_EQ (none.getSubBlock (1).size(), 0);
    EXPECT_FALSE (none.isTargetModulated (5, 2, 1, -1, -1, nullptr, 0)) << "a dropped record modulates nothing";

    VQModulationData one (1, 1);
    one.add (0, record (1, 1.0));
    one.add (0, record (1, 2.0));
    ASSERT_EQ (one.getSubBlock (0).size(), 1);
    EXPECT_EQ (one.getSubBlock (0)[0].value, 1.0) << "the first record keeps its place";

    one.add (1, record (1, 3.0)); // beyond the prepared block
    one.add (-1, record (1, 3.0));
    EXPECT_EQ (one.getNumSubBlocks(), 1);
    EXPECT_EQ (one.getNumUsedSubBlocks(), 1);
}

TEST (VQModulationData, targetsAreDistinctByAllFieldsAndTagOrder)
{
    VQModulationData data (1, 6);
    data.add (0, record (3, 0.1, 0, { 1, 2 }));
    data.add (0, record (3, 0.2, 0, { 1, 2 }));    // same target, second record
    data.add (0, record (3, 0.3, 0, { 2, 1 }));    // tag order differs
    data.add (0, record (3, 0.4, 1, { 1, 2 }));    // group differs
    data.add (0, record (3, 0.5, 0, { 1, 2 }, 1)); // behaviour is not part of the target

    const auto& list = data.getSubBlock (0);
    ASSERT_EQ (list.size(), 5);
    EXPECT_EQ (data.getNumTargets(), 3);
    EXPECT_EQ (data.addTargetIfAbsent (record (3, 0.0, 0, { 1, 2 })), 0);
    // Records of one target share its entry.
    const std::vector<int> expected{ 0, 0, 1, 2, 0 };
    for (int i = 0; i < list.size(); ++i)
        EXPECT_EQ (list[i].target, expected[(size_t) i]) << i;
    EXPECT_EQ (list.targetOf (list[3]).groupIndex, 1);
    EXPECT_EQ (list[4].modBehavior, 1);
}

TEST (VQModulationData, mergeCopiesWrittenSubBlocksThenOwnRecordsFollow)
{
    VQModulationData global (2, 1);
    global.add (0, record (1, 0.1));
    global.add (1, record (1, 0.2));

    VQModulationData voice (2, 2);
    voice.mergeFrom (global);
    EXPECT_EQ (voice.getNumUsedSubBlocks(), 2);
    voice.add (0, record (7, 0.9));

    ASSERT_EQ (voice.getSubBlock (0).size(), 2);
    EXPECT_EQ (voice.getSubBlock (0)[0].value, 0.1);
    EXPECT_EQ (voice.getSubBlock (0)[1].value, 0.9);
    EXPECT_EQ (voice.getSubBlock (1)[0].value, 0.2);
    EXPECT_EQ (voice.getNumTargets(), 2);

    // A merged record keeps its target though the two stores number their targets apart.
    VQModulationData own (2, 2);
    own.add (0, record (7, 0.9));
    own.mergeFrom (global);
    const auto& first = own.getSubBlock (0);
    ASSERT_EQ (first.size(), 2);
    EXPECT_EQ (first.targetOf (first[0]).parameter, 7);
    EXPECT_EQ (first.targetOf (first[1]).parameter, 1);
    EXPECT_EQ (first[1].value, 0.1);

    // The next block starts empty and reuses the storage.
    voice.reset();
    EXPECT_FALSE (voice.hasRecords());
    EXPECT_EQ (voice.getNumTargets(), 0);
    EXPECT_EQ (voice.getSubBlock (0).size(), 0);
    EXPECT_EQ (voice.getSubBlock (0).capacity(), 2);
}

TEST (VQModulationData, clearBlanksRecordsAndResizeKeepsOrReplacesLists)
{
    VQModulationData data (2, 2);
    data.add (0, record (3, 0.5, 4, { 9 }));
    data.clear();
    EXPECT_FALSE (data.hasRecords());
    EXPECT_EQ (data.getSubBlock (0)[0].value, 0.0);
    EXPECT_EQ (data.getTarget (0).parameter, 0);
    EXPECT_EQ (data.getTarget (0).groupIndex, -1);
    EXPECT_EQ (data.getTarget (0).tagCount, 0);

    data.add (1, record (3, 0.5));
    data.resize (4, 2); // same capacity: records kept, new lists empty
    EXPECT_EQ (data.getSubBlock (1).size(), 1);
    EXPECT_EQ (data.getSubBlock (3).capacity(), 2);

    data.resize (1, 3); // new capacity: every list fresh, surplus lists gone
    EXPECT_EQ (data.getNumSubBlocks(), 1);
    EXPECT_EQ (data.getSubBlock (0).capacity(), 3);
    EXPECT_EQ (data.getSubBlock (0).size(), 0);
    EXPECT_LE (data.getNumUsedSubBlocks(), 1);

    data.resize (-1, 5);
    EXPECT_EQ (data.getNumSubBlocks(), 1) << "negative sizes are ignored";
    VQModulationData empty (-1, 4);
    EXPECT_EQ (empty.getNumSubBlocks(), 0);
}

TEST (VQModulationData, isTargetModulatedMatchesGroupTagsAndEffect)
{
    VQModulationData data (1, 4);
    EXPECT_FALSE (data.isTargetModulated (5, 2, 3, -1, -1, nullptr, 0)) << "nothing written";

    data.add (0, record (3, 1.0, /*group*/ 4, { 7, 8 }, 0, /*effect*/ 2));
    const int shared[] = { 8 };
    const int other[] = { 1 };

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
    for (const auto& c :
         { Case{ "any group, any effect", 5, 3, -1, -1, nullptr, 0, true },
           Case{ "wrong parameter", 5, 4, -1, -1, nullptr, 0, false },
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
