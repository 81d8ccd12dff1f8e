/*
 * Looks up children of a tree by type and position, and turns a child back into its position among
 * the samples. Both directions run on one group in which an effects child sits between the
 * samples, so a plain child index would give wrong answers.
 */
#include <gtest/gtest.h>

#include "foundation/VQIdentifiers.h"
#include "foundation/VQTreeChildren.h"

namespace
{
// A group whose zones are interleaved with another element type, as real presets have them.
struct GroupFixture
{
    GroupFixture()
    {
        // The empty name marks the effects child. "second" is therefore child 2 of the group but
        // sample 1.
        for (const auto* name : { "first", "", "second", "third" })
        {
            juce::ValueTree child (*name == 0 ? VQIds::effects : VQIds::sample);
            child.setProperty (VQIds::name, name, nullptr);
            group.appendChild (child, nullptr);
        }
    }
    juce::ValueTree group{ VQIds::group };
};
} // namespace

TEST (VQTreeChildren, childOfTypeAtCountsOnlyThatType)
{
    const GroupFixture f;
    struct Case
    {
        int n;
        const char* name;
    };
    for (const auto& c : { Case{ 0, "first" }, Case{ 1, "second" }, Case{ 2, "third" } })
    {
        SCOPED_TRACE (c.n);
        EXPECT_EQ (VQTreeChildren::getChildWithTypeAt (f.group, VQIds::sample, c.n)[VQIds::name].toString(), c.name);
    }
    EXPECT_TRUE (VQTreeChildren::getChildWithTypeAt (f.group, VQIds::effects, 0).hasType (VQIds::effects));

    // A position past the end, a negative one, a type with no children (the group does not count
    // itself) and an invalid parent each give an invalid tree.
    EXPECT_FALSE (VQTreeChildren::getChildWithTypeAt (f.group, VQIds::sample, 3).isValid());
    EXPECT_FALSE (VQTreeChildren::getChildWithTypeAt (f.group, VQIds::sample, -1).isValid());
    EXPECT_FALSE (VQTreeChildren::getChildWithTypeAt (f.group, VQIds::effects, 1).isValid());
    EXPECT_FALSE (VQTreeChildren::getChildWithTypeAt (f.group, VQIds::group, 0).isValid());
    EXPECT_FALSE (VQTreeChildren::getChildWithTypeAt ({}, VQIds::sample, 0).isValid());
}

TEST (VQTreeChildren, sampleIndexIsThePlaceAmongSampleChildren)
{
    const GroupFixture f;
    // The lookup and the index must be inverses: sample 1 is found at child 2 and has to come back
    // as 1.
    for (int n = 0; n < 3; ++n)
    {
        SCOPED_TRACE (n);
        EXPECT_EQ (
            VQTreeChildren::getSampleIndex (f.group, VQTreeChildren::getChildWithTypeAt (f.group, VQIds::sample, n)),
            n);
    }

    // The very element is looked for, not an equal one.
    const auto lookAlike = f.group.getChild (0).createCopy();
    // The copy has the same type and properties but is a separate node, so it is not found.
    EXPECT_EQ (VQTreeChildren::getSampleIndex (f.group, lookAlike), -1);
    EXPECT_EQ (VQTreeChildren::getSampleIndex (f.group, juce::ValueTree()), -1);
    EXPECT_EQ (VQTreeChildren::getSampleIndex (juce::ValueTree(), f.group.getChild (0)), -1);
}
