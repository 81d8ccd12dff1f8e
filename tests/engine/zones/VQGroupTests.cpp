/*
 * Builds groups from XML elements and checks the values, tags and effect settings they take from
 * them. A group goes on following its element after construction, so several tests edit the tree
 * and read the group again without any call in between. Tag names live in the instrument while the
 * group holds indices into it, so the tag tests need both sides. The instrument therefore has to
 * exist before a group is made.
 */
#include <gtest/gtest.h>

#include "engine/zones/VQEngineGroupFactory.h"
#include "engine/zones/VQGroup.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/VQEffectSetting.h"
#include "instrument/VQFolderPathResolver.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQSampleTag.h"
#include "support/VQTestPresets.h"

#include <cmath>

namespace
{
// An instrument over an empty preset, to own the tags a group names.
struct VQGroupTest : ::testing::Test
{
    VQGroupTest() { instrument.loadFromTree (preset); }

    juce::ValueTree preset{ "Vantelmorrick" };
    VQFolderPathResolver paths;
    VQEngineGroupFactory zonelessGroups; // groups without zones
    // Built from the members above, so it stays below them; the factory pointer in particular has
    // to be valid for as long as the instrument lives.
    VQInstrument instrument{ paths, nullptr, preset, &zonelessGroups };
};
} // namespace

TEST (VQGroup, readsItsAttributesWithTheirClamps)
{
    struct Case
    {
        const char* attributes;
        float volume, modVolume, pan, tuning;
    };
    const auto minus6 = std::pow (10.0f, -6.0f / 20.0f);
    // Volumes are linear unless they end in "dB" and are held between 0 and 16. Pan is a
    // percentage, so 150 becomes 1.5 and is held at 1, while -25 gives -0.25. Tuning is held at 36
    // semitones either way.
    for (const auto& c :
         { Case{ "", 1.0f, 1.0f, 0.0f, 0.0f }, Case{ R"(volume="-6dB" modVolume="0.5")", minus6, 0.5f, 0.0f, 0.0f },
           Case{ R"(volume="20" modVolume="-100dB")", 16.0f, 0.0f, 0.0f, 0.0f },
           Case{ R"(volume="-6 DB")", 0.0f, 1.0f, 0.0f, 0.0f }, // no "dB": linear -6, clamped
           Case{ R"(groupPan="150" groupTuning="-50")", 1.0f, 1.0f, 1.0f, -36.0f },
           Case{ R"(groupPan="-25" groupTuning="7.5")", 1.0f, 1.0f, -0.25f, 7.5f } })
    {
        SCOPED_TRACE (c.attributes);
        // Every case gets its own preset and instrument, so nothing carries over from the case
        // before.
        juce::ValueTree preset ("Vantelmorrick");
        const VQFolderPathResolver paths;
        VQInstrument instrument (paths, nullptr, preset);
        instrument.loadFromTree (preset);
        const VQGroup group (instrument, VQTestPresets::fromXml ("<group " + juce::String (c.attributes) + "/>"), 3);
        EXPECT_NEAR (group.getVolume(), c.volume, 1.0e-5f);
        EXPECT_NEAR (group.getModVolume(), c.modVolume, 1.0e-5f);
        EXPECT_EQ (group.getPan(), c.pan);
        EXPECT_EQ (group.getTuning(), c.tuning);
        EXPECT_EQ (group.getIndex(), 3);
    }
}

TEST_F (VQGroupTest, followsItsOwnAttributesOnly)
{
    auto element = VQTestPresets::fromXml (R"(<group groupPan="10"><sample groupPan="90"/></group>)");
    VQGroup group (instrument, element, 0);

    // A value changed later goes through the same clamp as one read at construction: 40 becomes
    // 36.
    element.setProperty (VQIds::groupTuning, 40, nullptr);
    element.setProperty (VQIds::volume, "6dB", nullptr);
    EXPECT_EQ (group.getTuning(), 36.0f);
    EXPECT_NEAR (group.getVolume(), std::pow (10.0f, 6.0f / 20.0f), 1.0e-5f);
    // Listeners of a ValueTree also hear changes in its children, so the group has to check which
    // element changed. Otherwise its pan would jump from 0.1 to 0.5.
    element.getChild (0).setProperty (VQIds::groupPan, 50, nullptr);
    EXPECT_EQ (group.getPan(), 0.1f) << "a sample's attribute is not the group's";

    // The setters clamp as well, but setPan takes the fraction from -1 to 1 and not the percentage
    // used in the attribute.
    group.setTuning (-99.0f);
    group.setPan (2.0f);
    EXPECT_EQ (group.getTuning(), -36.0f);
    EXPECT_EQ (group.getPan(), 1.0f);
}

TEST_F (VQGroupTest, tagsAreSplitAtCommasOutsideQuotesAndCappedAt128)
{
    juce::StringArray names;
    for (int i = 0; i < 130; ++i)
        names.add ("t" + juce::String (i));
    const VQGroup many (instrument, VQTestPresets::fromXml ("<group tags=\"" + names.joinIntoString (",") + "\"/>"), 0);
    // Of the 130 names t0 to t129 the first 128 are kept, so the last index belongs to t127. The
    // assertion stops the test before a shorter list is read at 127.
    ASSERT_EQ (many.getNumTags(), VQGroup::maxTags);
    EXPECT_EQ (instrument.getTag (many.getTagIndices()[127])->getName(), "t127");
    EXPECT_EQ (instrument.findTagIndex ("t128"), -1) << "names past the cap create no tag";

    // The attribute reads "a,b",c,,c with real quote marks. The comma inside them does not split,
    // and the marks stay part of the name.
    const VQGroup quoted (instrument, VQTestPresets::fromXml (R"(<group tags="&quot;a,b&quot;,c,,c"/>)"), 1);
    ASSERT_EQ (quoted.getNumTags(), 4);
    EXPECT_EQ (instrument.getTag (quoted.getTagIndices()[0])->getName(), "\"a,b\"");
    EXPECT_EQ (instrument.getTag (quoted.getTagIndices()[1])->getName(), "c");
    EXPECT_EQ (instrument.getTag (quoted.getTagIndices()[2])->getName(), "") << "two commas give an empty name";
    // A repeated name uses the same tag of the instrument again but still takes a place in the
    // list, which is why the count is 4.
    EXPECT_EQ (quoted.getTagIndices()[3], quoted.getTagIndices()[1]);
}

TEST_F (VQGroupTest, aChangedTagListReplacesTheOldOne)
{
    auto element = VQTestPresets::fromXml (R"(<group tags="a,b"/>)");
    const VQGroup group (instrument, element, 0);
    // Looked up before the edit, so the check below proves that the new list refers to the same
    // tag and not to a second one called "b".
    const auto b = instrument.findTagIndex ("b");

    element.setProperty (VQIds::tags, "b", nullptr);
    ASSERT_EQ (group.getNumTags(), 1);
    EXPECT_EQ (group.getTagIndices()[0], b);
    EXPECT_FALSE (group.hasTag (instrument.findTagIndex ("a")));
    // Removing the attribute empties the list, just as a group without tags would have it.
    element.removeProperty (VQIds::tags, nullptr);
    EXPECT_EQ (group.getNumTags(), 0);
}

TEST_F (VQGroupTest, effectSettingsComeFromEveryEffectsChildInOrder)
{
    // The sample elements stand between the others to show that only effect elements inside
    // effects elements are read.
    auto element = VQTestPresets::fromXml (R"(<group>
        <sample/><effects><effect type="chorus"/><sample/><effect type="delay"/></effects>
        <effects><effect type="reverb"/></effects>
      </group>)");
    VQGroup group (instrument, element, 0);
    // Asks the group afresh at each call, so the same lambda shows the settings before and after
    // an edit.
    const auto types = [&group]
    {
        std::vector<EffectType> t;
        for (const auto& s : group.getEffectSettings())
            t.push_back (s->getType());
        return t;
    };
    EXPECT_EQ (types(), (std::vector{ EffectType::chorus, EffectType::delay, EffectType::reverb }));
    // With two effects elements the first one is returned; it is child 1, as a sample comes before
    // it.
    EXPECT_EQ (group.getEffectsTree(), element.getChild (1));

    // An effect added inside an existing effects element waits for the next load; a whole new
    // effects element is read at once.
    element.getChild (1).appendChild (VQTestPresets::fromXml (R"(<effect type="gain"/>)"), nullptr);
    EXPECT_EQ (types().size(), 3u);
    element.appendChild (VQTestPresets::fromXml (R"(<effects><effect type="phaser"/></effects>)"), nullptr);
    // The gain effect is still absent here: the new element's settings are added at the end, and
    // the earlier elements are not read again.
    EXPECT_EQ (types(), (std::vector{ EffectType::chorus, EffectType::delay, EffectType::reverb, EffectType::phaser }));
}

TEST_F (VQGroupTest, aGroupWithoutEffectsDoesNotGrowOne)
{
    auto element = VQTestPresets::fromXml ("<group/>");
    const VQGroup group (instrument, element, 0);
    // Making a group must not add an empty effects element to the preset tree it was given.
    EXPECT_EQ (element.getNumChildren(), 0);
    // A missing element is reported as an invalid tree, so a caller has to test it before use.
    EXPECT_FALSE (group.getEffectsTree().isValid());
    EXPECT_TRUE (group.getEffectSettings().empty());
}
