/*
 * Checks the list of note divisions three ways: names against indices, lengths in beats against
 * the names, and lengths in seconds against the tempo. The expected beats are computed here from
 * the name text, so a wrong table entry cannot confirm itself.
 */
#include <gtest/gtest.h>

#include "foundation/VQTempoSync.h"

namespace
{
struct VQTestSyncName
{
    juce::String text;

    [[nodiscard]] double beats() const
    {
        // "1/64 triplet" gives the value "1/64", so 4 / 64 = 0.0625 beats, and two thirds of that
        // is about 0.0417. "1" has no slash, so its denominator is 1 and it lasts four beats.
        const auto value = text.upToFirstOccurrenceOf (" ", false, false);
        const auto denominator =
            value.containsChar ('/') ? value.fromFirstOccurrenceOf ("/", false, false).getDoubleValue() : 1.0;
        const auto plain = 4.0 / denominator;
        if (text.endsWith ("triplet"))
            return plain * 2.0 / 3.0;
        if (text.endsWith ("dotted"))
            return plain * 1.5;
        return plain;
    }
};
} // namespace

TEST (VQTempoSync, namesAndIndicesConvertBothWays)
{
    EXPECT_EQ (VQTempoSync::tempoSyncDivisionNames.size(), 21u);
    // A name that occurred twice would fail here, as it could lead back to only one of its
    // indices.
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
    // Matching is exact in case and spacing, and the plain whole note is called "1", not "1/1".
    // Index 0 is also a real division, so a caller cannot tell an unknown name from "1/64
    // triplet".
    for (const auto* name : { "1/4 Dotted", "1/4 dotted ", "1/3", "1/1", "", "quarter" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (VQTempoSync::divisionIndexForName (name), 0);
    }
    for (int index : { -1, 21, 1000 })
        EXPECT_TRUE (VQTempoSync::divisionNameForIndex (index).isEmpty()) << index;
}

TEST (VQTempoSync, divisionLengthsFollowTheirNames)
{
    // Worked out from the name alone: 1/n of a whole note of four beats, triplets two thirds of that,
    // dotted values one and a half times.
    for (int i = 0; i <= VQTempoSync::maxDivisionIndex; ++i)
    {
        const auto name = VQTestSyncName{ VQTempoSync::divisionNameForIndex (i) };
        SCOPED_TRACE (name.text);
        EXPECT_NEAR (VQTempoSync::beatsForDivisionIndex (i), name.beats(), 1.0e-12);
    }
}

TEST (VQTempoSync, secondsFollowTheTempoAndIndicesOutsideTheListAreLimited)
{
    struct Case
    {
        int index;
        double bpm, seconds;
    };
    // Index 13 is one beat, so 60 / 90 = 2/3 of a second. Index 20 is six beats, 3 seconds at 120.
    // Here 25 is limited to 20 and -4 to 0, whose 1/24 beat takes 0.5 / 24 seconds.
    for (const auto& c : { Case{ 13, 90.0, 2.0 / 3.0 }, Case{ 13, 120.0, 0.5 }, Case{ 20, 120.0, 3.0 },
                           Case{ 25, 120.0, 3.0 }, Case{ -4, 120.0, 0.5 / 24.0 }, Case{ 20, 30.0, 12.0 } })
    {
        SCOPED_TRACE (juce::String (c.index) + " at " + juce::String (c.bpm) + " bpm");
        EXPECT_NEAR (VQTempoSync::secondsForDivisionIndex (c.index, c.bpm), c.seconds, 1.0e-9);
    }
}
