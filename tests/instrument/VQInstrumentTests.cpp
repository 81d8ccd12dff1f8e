/*
 * Checks how an instrument model is built from a preset tree and how it follows later edits of
 * that tree. XML text becomes a ValueTree, loadFromTree derives groups, tags, buses, effects and
 * the groups attributes from it, and the tests read those back. The later tests edit the live tree
 * and expect the model to change with no further load. Loading adds to what is already there, so a
 * test that loads again calls clear first, unless the piling up is its subject.
 */
#include <gtest/gtest.h>

#include "engine/zones/VQEngineGroupFactory.h"
#include "engine/zones/VQGroup.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/VQAudioBusSetting.h"
#include "instrument/VQEffectSetting.h"
#include "instrument/VQFolderPathResolver.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQSampleTag.h"
#include "support/VQTestPresets.h"

#include <cmath>

namespace
{
// Each test gets its own tree, undo history and instrument. The members are built in declaration
// order and destroyed in reverse, so the instrument, which is given the others, must stay last.
struct VQInstrumentTest : ::testing::Test
{
    // Points the fixture's handle at the new tree before loading it. ValueTree handles share their
    // data, so elements that the load appends can be checked through preset. It does not clear the
    // instrument first.
    void load (const juce::String& xml)
    {
        preset = VQTestPresets::fromXml (xml);
        instrument.loadFromTree (preset);
    }

    // Everything the model derived, in one comparable text.
    juce::String describe() const
    {
        // Joining the lines into one text lets a single comparison cover the whole model, and a
        // failure prints both versions. Lines follow model order, so a changed order counts as a
        // difference too.
        juce::StringArray lines;
        lines.add ("volume " + juce::String (instrument.getMasterVolume()) + " pan " +
                   juce::String (instrument.getGlobalPan()) + " tuning " + juce::String (instrument.getGlobalTuning()) +
                   " bend " + juce::String (instrument.getPitchBendRangeSemitones()));
        for (int i = 0; i < instrument.getNumBusSettings(); ++i)
        {
            const auto* bus = instrument.getBusSetting (i);
            auto line = "bus " + juce::String (bus->getBusVolume());
            // All route slots are printed, including those the preset leaves out, so their
            // defaults are compared as well.
            for (int r = 0; r < VQAudioBusSetting::numRoutes; ++r)
                line << " " << bus->getRouteTarget (r) << "/" << bus->getRouteVolume (r);
            lines.add (line + " effects " + juce::String ((int) bus->getEffectSettings().size()));
        }
        for (int i = 0; i < instrument.getNumTags(); ++i)
            lines.add ("tag " + instrument.getTag (i)->getName());
        for (int i = 0; i < instrument.getNumGroups(); ++i)
        {
            const auto* g = instrument.getGroup (i);
            auto line = "group " + juce::String (g->getIndex()) + " " + juce::String (g->getVolume()) + " tags";
            // Tags appear by index, not name. A group whose tags moved to other positions in the
            // tag list would therefore show up as changed.
            for (int t = 0; t < g->getNumTags(); ++t)
                line << " " << g->getTagIndices()[(size_t) t];
            lines.add (line + " effects " + juce::String ((int) g->getEffectSettings().size()));
        }
        for (const auto& e : instrument.getEffectSettings())
            lines.add ("effect " + juce::String ((int) e->getType()));
        return lines.joinIntoString ("\n");
    }

    juce::ValueTree preset{ "Vantelmorrick" };
    VQFolderPathResolver paths;
    juce::UndoManager undo;
    // Passed to the instrument by address, so it has to be built before it and outlive it.
    VQEngineGroupFactory zonelessGroups; // groups without zones
    VQInstrument instrument{ paths, &undo, preset, &zonelessGroups };
};

// Carries traps on purpose: a foo element between the two groups, a second effects element, a tag
// named new that is used but not declared, and an empty bus. Two groups, two effects, three tags
// and two buses must come out.
const juce::String fullPreset = R"(<Vantelmorrick>
    <groups volume="-6dB" globalPan="-50" globalTuning="40" pitchBendRange="12">
      <group tags="pads"><effects><effect type="chorus"/></effects></group>
      <foo/>
      <group volume="0.5" tags="keys,new"/>
    </groups>
    <effects><effect type="reverb"/><effect type="gain" level="-6"/></effects>
    <effects><effect type="delay"/></effects>
    <tags><tag name="keys"/><tag name="pads"/></tags>
    <buses><bus busVolume="0.5" output1Target="aux_stereo_output_2"><effects><effect type="lowpass"/></effects></bus>
           <bus/></buses>
  </Vantelmorrick>)";
} // namespace

TEST_F (VQInstrumentTest, missingTopLevelElementsAreAppendedOutsideTheUndoHistory)
{
    // The tree has two groups elements and lacks six of the expected ones. Only the missing names
    // are appended, after the existing children, whose order and unknown members such as extra are
    // left alone.
    load (R"(<Vantelmorrick><midi/><groups/><extra/><groups volume="2"/></Vantelmorrick>)");

    const juce::StringArray expected{ "midi",    "groups", "extra", "groups",     "ui",
                                      "effects", "tags",   "buses", "modulators", "noteSequences" };
    // An assertion rather than an expectation, so the loop below does not run on a tree of another
    // size.
    ASSERT_EQ (preset.getNumChildren(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (preset.getChild (i).getType().toString(), expected[i]);
    EXPECT_EQ (instrument.getGroupsTree(), preset.getChild (1)) << "the first of a name is used";
    EXPECT_EQ (instrument.getBusesTree(), preset.getChild (7));
    // The second groups element has volume 2, so 1.0 shows that its attributes are ignored and the
    // default stands.
    EXPECT_EQ (instrument.getMasterVolume(), 1.0f);
    EXPECT_FALSE (undo.canUndo()) << "an undo after a load must not take elements away";
}

TEST_F (VQInstrumentTest, groupsAttributesAreReadWithTheirClamps)
{
    struct Case
    {
        const char* attributes;
        float volume, pan, tuning;
        int bend;
    };
    // Decibels become a factor as 10^(dB/20): -6 dB gives about 0.501 and +6 dB about 1.995.
    const auto minus6 = std::pow (10.0f, -6.0f / 20.0f);
    const auto plus6 = std::pow (10.0f, 6.0f / 20.0f);
    // Volume is held to 0..16, tuning to -36..36, pitch bend to 0..48, and pan is divided by 100,
    // then limited: 150 becomes 1.5, then 1. The bend is cut to a whole number, so 2.9 gives 2.
    // The dB suffix depends on case: "-6DB" yields 0, not 0.501. An attribute that is left out
    // gives its default, even when the row before had set it.
    for (const auto& c :
         { Case{ "", 1.0f, 0.0f, 0.0f, 2 }, Case{ R"(volume="-6dB")", minus6, 0.0f, 0.0f, 2 },
           Case{ R"(volume="6dB")", plus6, 0.0f, 0.0f, 2 }, Case{ R"(volume="-100dB")", 0.0f, 0.0f, 0.0f, 2 },
           Case{ R"(volume="0.5")", 0.5f, 0.0f, 0.0f, 2 }, Case{ R"(volume="20")", 16.0f, 0.0f, 0.0f, 2 },
           Case{ R"(volume="-6DB")", 0.0f, 0.0f, 0.0f, 2 }, Case{ R"(volume="loud")", 0.0f, 0.0f, 0.0f, 2 },
           Case{ R"(globalPan="150" globalTuning="40")", 1.0f, 1.0f, 36.0f, 2 },
           Case{ R"(globalPan="-50" globalTuning="-40.5")", 1.0f, -0.5f, -36.0f, 2 },
           Case{ R"(globalTuning="0.25" pitchBendRange="60")", 1.0f, 0.0f, 0.25f, 48 },
           Case{ R"(pitchBendRange="-3")", 1.0f, 0.0f, 0.0f, 0 },
           Case{ R"(pitchBendRange="2.9")", 1.0f, 0.0f, 0.0f, 2 } })
    {
        SCOPED_TRACE (c.attributes);
        // Without this the groups and other lists of earlier rows would stay in the instrument,
        // since loading only adds.
        instrument.clear();
        load ("<Vantelmorrick><groups " + juce::String (c.attributes) + "/></Vantelmorrick>");
        // The decibel rows go through a power function, so volume is compared with a tolerance;
        // the other values must match exactly.
        EXPECT_NEAR (instrument.getMasterVolume(), c.volume, 1.0e-5f);
        EXPECT_EQ (instrument.getGlobalPan(), c.pan);
        EXPECT_EQ (instrument.getGlobalTuning(), c.tuning);
        EXPECT_EQ (instrument.getPitchBendRangeSemitones(), c.bend);
    }
}

TEST_F (VQInstrumentTest, buildsEveryKindInElementOrder)
{
    load (fullPreset);

    ASSERT_EQ (instrument.getNumBusSettings(), 2);
    // The target text "aux_stereo_output_2" carries its number over unchanged, so the helper is
    // called with 2, not with a zero-based 1.
    EXPECT_EQ (instrument.getBusSetting (0)->getRouteTarget (0), VQOutputTarget::auxStereoOutput (2));
    EXPECT_EQ (instrument.getBusSetting (0)->getEffectSettings().size(), 1u);

    ASSERT_EQ (instrument.getNumGroups(), 2) << "only group elements make groups";
    EXPECT_EQ (instrument.getGroup (0)->getIndex(), 0);
    EXPECT_EQ (instrument.getGroup (1)->getIndex(), 1) << "positions count group elements only";
    EXPECT_EQ (instrument.getGroup (1)->getVolume(), 0.5f);
    EXPECT_EQ (instrument.getGroup (0)->getEffectSettings().size(), 1u);

    // Declared tags first, names first met in groups after them.
    ASSERT_EQ (instrument.getNumTags(), 3);
    EXPECT_EQ (instrument.getTag (0)->getName(), "keys");
    EXPECT_EQ (instrument.getTag (1)->getName(), "pads");
    EXPECT_EQ (instrument.getTag (2)->getName(), "new");
    // Group 0 names pads, which is declared second, so its index is 1. The index comes from the
    // tag list and not from the order in which groups mention tags.
    EXPECT_TRUE (instrument.getGroup (0)->hasTag (1));

    ASSERT_EQ (instrument.getEffectSettings().size(), 2u) << "a second effects element is not read";
    EXPECT_EQ (instrument.getEffectSettings()[0]->getType(), EffectType::reverb);
    // The level attribute is written as plain -6 but is read as decibels for a gain effect, giving
    // about 0.501.
    EXPECT_NEAR (instrument.getEffectSettings()[1]->getParameters().level, std::pow (10.0f, -6.0f / 20.0f), 1.0e-5f);
    EXPECT_EQ (instrument.getEffectsTree(), preset.getChild (1));
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (VQInstrumentTest, reloadAfterClearGivesTheSameModel)
{
    load (fullPreset);
    const auto first = describe();
    // Guards the comparison at the end: two empty descriptions would also be equal, so the second
    // group must be present.
    ASSERT_TRUE (first.contains ("group 1"));

    // Marks a note before clearing; otherwise the check that clear forgets it would pass without
    // proving anything.
    instrument.setNoteHasSamples (60);
    instrument.clear();
    // Counts cannot be negative, so a sum of 0 means that each of the three lists is empty.
    EXPECT_EQ (instrument.getNumGroups() + instrument.getNumTags() + instrument.getNumBusSettings(), 0);
    EXPECT_TRUE (instrument.getEffectSettings().empty());
    EXPECT_FALSE (instrument.hasSamplesForNote (60));
    EXPECT_EQ (instrument.getPitchBendRangeSemitones(), 12) << "kept until the next load reads it";

    instrument.loadFromTree (preset);
    EXPECT_EQ (describe(), first);
}

TEST_F (VQInstrumentTest, loadingTwiceWithoutClearDuplicatesAllButTags)
{
    // Buses, groups and effects go from 2 to 4 on the second load. Tags are matched by name and
    // stay at 3.
    load (fullPreset);
    instrument.loadFromTree (preset);
    EXPECT_EQ (instrument.getNumBusSettings(), 4);
    EXPECT_EQ (instrument.getNumGroups(), 4);
    EXPECT_EQ (instrument.getEffectSettings().size(), 4u);
    EXPECT_EQ (instrument.getNumTags(), 3);
    // The preset declares two tags. The third element was written into the tree for the undeclared
    // name, and the second load finds it there instead of adding another.
    EXPECT_EQ (instrument.getTagsTree().getNumChildren(), 3);
}

TEST_F (VQInstrumentTest, groupsAttributeChangesReachTheCachedValues)
{
    instrument.cacheChildren(); // as the processor does before any preset is loaded
    auto groups = instrument.getGroupsTree();

    // Nothing is loaded between a write and its check, so the cached value must be updated while
    // setProperty runs. The same scaling and limits apply as on load.
    groups.setProperty (VQIds::globalPan, 50, nullptr);
    EXPECT_EQ (instrument.getGlobalPan(), 0.5f);
    groups.setProperty (VQIds::globalPan, 300, nullptr);
    EXPECT_EQ (instrument.getGlobalPan(), 1.0f);
    groups.setProperty (VQIds::pitchBendRange, 60, nullptr);
    EXPECT_EQ (instrument.getPitchBendRangeSemitones(), 48);
    // A space before the unit is accepted, and the next volume arrives as a number instead of
    // text. Both forms must be understood.
    groups.setProperty (VQIds::volume, "-6 dB", nullptr);
    EXPECT_NEAR (instrument.getMasterVolume(), std::pow (10.0f, -6.0f / 20.0f), 1.0e-5f);
    groups.setProperty (VQIds::volume, 20, nullptr);
    EXPECT_EQ (instrument.getMasterVolume(), 16.0f);

    groups.setProperty (VQIds::loVel, 10, nullptr); // a zone default, not the instrument's
    // ValueTree listeners also hear about changes in descendants. The handler has to tell the
    // groups element from a group inside it, or this 0 would overwrite the pan of 1.
    groups.getOrCreateChildWithName (VQIds::group, nullptr).setProperty (VQIds::globalPan, 0, nullptr);
    EXPECT_EQ (instrument.getGlobalPan(), 1.0f);
    EXPECT_EQ (instrument.getMasterVolume(), 16.0f);
}

TEST_F (VQInstrumentTest, groupsAddedAndRemovedKeepObjectsAndIndicesInElementOrder)
{
    // The foo element takes child position 0, so each group's tree position is one higher than its
    // model index. The edits below rely on that offset.
    load (R"(<Vantelmorrick><groups><foo/><group volume="0.1"/><group volume="0.2"/></groups></Vantelmorrick>)");
    auto groups = instrument.getGroupsTree();
    const auto volumes = [this]
    {
        std::vector<std::pair<int, float>> v;
        for (int i = 0; i < instrument.getNumGroups(); ++i)
            v.emplace_back (instrument.getGroup (i)->getIndex(), instrument.getGroup (i)->getVolume());
        return v;
    };

    // Tree position 2 is model position 1. The new group goes between the others, and the one
    // after it is renumbered from 1 to 2.
    groups.addChild (VQTestPresets::fromXml (R"(<group volume="0.3"/>)"), 2, nullptr); // between the two
    EXPECT_EQ (volumes(), (std::vector<std::pair<int, float>>{ { 0, 0.1f }, { 1, 0.3f }, { 2, 0.2f } }));

    // Tree position 1 is model index 0. Using the tree position directly would drop the 0.3 group
    // instead of the 0.1 one.
    groups.removeChild (1, nullptr); // the first group; the removed child's index counts foo
    EXPECT_EQ (volumes(), (std::vector<std::pair<int, float>>{ { 0, 0.3f }, { 1, 0.2f } }));

    // Removing an element that is not a group must leave the model alone, and so must adding a
    // group inside another group.
    groups.removeChild (0, nullptr);                                      // foo
    groups.getChild (0).getOrCreateChildWithName (VQIds::group, nullptr); // not a child of groups
    EXPECT_EQ (instrument.getNumGroups(), 2);

    // The earlier edits passed no undo manager, so the removal is the only step to take back. Undo
    // puts the child back at its old position, and the model must rebuild the group there.
    undo.beginNewTransaction();
    groups.removeChild (1, &undo);
    EXPECT_EQ (volumes(), (std::vector<std::pair<int, float>>{ { 0, 0.3f } }));
    undo.undo();
    EXPECT_EQ (volumes(), (std::vector<std::pair<int, float>>{ { 0, 0.3f }, { 1, 0.2f } }));
}
