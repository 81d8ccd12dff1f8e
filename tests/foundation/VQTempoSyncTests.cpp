#include <gtest/gtest.h>

#include "foundation/VQTempoSync.h"

TEST (VQTempoSync, namesAndIndicesConvertBothWays)
{
    EXPECT_EQ (VQTempoSync::tempoSyncDivisionNames.size(), 21u);
    for (int i = 0; i <= VQTempoSync::maxDivisionIndex; ++i)
        EXPECT_EQ (VQTempoSync::divisionIndexForName (VQTempoSync::divisionNameForIndex (i)), i);

    struct Case
    {
        int index;
        const char* name;
    };
    for (const auto& c : { Case{ 0, "1/64 triplet" }, Case{ 3, "1/64 dotted" }, Case{ 13, "1/4" },
                           Case{ 17, "1 triplet" }, Case{ 19, "1" }, Case{ 20, "1/1 dotted" } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (VQTempoSync::divisionNameForIndex (c.index), c.name);
    }
}

TEST (VQTempoSync, unknownNamesGiveTheFirstIndexAndBadIndicesNoName)
{
    for (const auto* name : { "1/4 Dotted", "1/4 dotted ", "1/3", "1/1", "", "quarter" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (VQTempoSync::divisionIndexForName (name), 0);
    }
    for (int index : { -1, 21, 1000 })
        EXPECT_TRUE (VQTempoSync::divisionNameForIndex (index).isEmpty()) << index;
}
