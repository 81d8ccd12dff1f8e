/*
 * Checks how tag elements in a preset's value tree become tag objects with an index each. Two
 * tests wrap a bare element directly to look at attribute parsing and live reading. The others
 * load a small preset through LoadedPreset and ask the instrument for indices, which follow the
 * order in which distinct names were first registered and not the position of elements in the
 * tree. Groups refer to tags by these same indices, so the last test covers the order in which
 * declared tags and group names are registered.
 */
#include <gtest/gtest.h>

#include "engine/zones/VQEngineGroupFactory.h"
#include "engine/zones/VQGroup.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/VQFolderPathResolver.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQSampleTag.h"
#include "support/VQTestPresets.h"

namespace
{
// The instrument is built from the four members above it, so it is declared last: constructed
// after them and destroyed before them. Moving it up would hand it members that do not exist yet.
struct LoadedPreset
{
    explicit LoadedPreset (const juce::String& xml)
        : tree (VQTestPresets::fromXml (xml))
    {
        instrument.loadFromTree (tree);
    }

    juce::ValueTree tree;
    VQFolderPathResolver paths;
    juce::UndoManager undo;
    VQEngineGroupFactory zonelessGroups; // groups without zones
    VQInstrument instrument{ paths, &undo, tree, &zonelessGroups };
};
} // namespace

TEST (VQSampleTag, readsItsAttributesWithDefaults)
{
    struct Case
    {
        const char* attributes;
        bool enabled;
        float volume;
        int polyphony;
    };
    // A fractional polyphony loses its fraction, so 2.7 gives 2. Zero is kept as a real value and
    // stays distinct from -1, which means the attribute is absent.
    for (const auto& c : { Case{ "", true, 1.0f, -1 }, Case{ R"(polyphony="2.7")", true, 1.0f, 2 },
                           Case{ R"(polyphony="0" volume="0.25")", true, 0.25f, 0 },
                           Case{ R"(enabled="false")", false, 1.0f, -1 }, Case{ R"(enabled="0")", false, 1.0f, -1 },
                           Case{ R"(enabled="no")", false, 1.0f, -1 }, Case{ R"(enabled="true")", true, 1.0f, -1 },
                           Case{ R"(enabled="yes")", true, 1.0f, -1 }, Case{ R"(enabled="1")", true, 1.0f, -1 } })
    {
        SCOPED_TRACE (c.attributes);
        const VQSampleTag tag (VQTestPresets::fromXml ("<tag name=\"t\" " + juce::String (c.attributes) + "/>"));
        EXPECT_EQ (tag.getName(), "t");
        EXPECT_EQ (tag.isEnabled(), c.enabled);
        // Exact comparison works because 1.0 and 0.25 have exact binary forms.
        EXPECT_EQ (tag.getVolume(), c.volume);
        EXPECT_EQ (tag.getPolyphony(), c.polyphony);
    }
}

TEST (VQSampleTag, followsItsElementAndRemovalRestoresDefaults)
{
    auto element = VQTestPresets::fromXml (R"(<tag name="drums" enabled="0" volume="0.5" polyphony="3"/>)");
    // Value tree handles share one underlying node, so edits made through element below reach the
    // tag although it is const and is never rebuilt.
    const VQSampleTag tag (element);

    element.setProperty (VQIds::volume, 0.75, nullptr);
    element.setProperty (VQIds::name, "kit", nullptr);
    EXPECT_EQ (tag.getVolume(), 0.75f);
    EXPECT_EQ (tag.getName(), "kit");

    // Removal must give the defaults again, not the last values seen: volume goes back to 1.0 and
    // does not stay at 0.75.
    for (const auto* name : { &VQIds::enabled, &VQIds::volume, &VQIds::polyphony, &VQIds::name })
        element.removeProperty (*name, nullptr);
    EXPECT_TRUE (tag.isEnabled());
    EXPECT_EQ (tag.getVolume(), 1.0f);
    EXPECT_EQ (tag.getPolyphony(), -1);
    EXPECT_EQ (tag.getName(), "");
}

TEST (VQSampleTag, aDuplicateNameGetsNoObjectAndTheFirstElementCounts)
{
    // Four children yield two tags: the second "drums" is a duplicate and foo is not a tag
    // element.
    LoadedPreset preset (R"(<Vantelmorrick><tags>
        <tag name="drums" volume="0.5"/><tag name="drums" volume="0.25"/><tag/><foo name="x"/>
      </tags></Vantelmorrick>)");
    auto& instrument = preset.instrument;

    ASSERT_EQ (instrument.getNumTags(), 2);
    EXPECT_EQ (instrument.findTagIndex ("drums"), 0);
    EXPECT_EQ (instrument.findTagIndex (""), 1) << "a tag without a name is the empty name";
    EXPECT_EQ (instrument.findTagIndex ("x"), -1);
    EXPECT_EQ (instrument.getTag (0)->getVolume(), 0.5f);

    // Child 1 is the second "drums" element, while tag index 1 is the nameless tag. Tree positions
    // and tag indices drift apart once a duplicate is present.
    instrument.getTagsTree().getChild (1).setProperty (VQIds::volume, 0.1, nullptr);
    EXPECT_EQ (instrument.getTag (0)->getVolume(), 0.5f) << "the second element has no object";
}

TEST (VQSampleTag, anUnknownNameIsAppendedOnceAndNamesAreCaseSensitive)
{
    LoadedPreset preset (R"(<Vantelmorrick><tags><tag name="Drums"/></tags></Vantelmorrick>)");
    auto& instrument = preset.instrument;
    // This handle shares the instrument's node, so children appended later show up in it.
    const auto tagsTree = instrument.getTagsTree();

    EXPECT_EQ (instrument.getOrCreateTagIndex ("Drums"), 0);
    // The first request appends "drums" at index 1, and the repeat must find that tag, leaving two
    // children in the tree.
    EXPECT_EQ (instrument.getOrCreateTagIndex ("drums"), 1);
    EXPECT_EQ (instrument.getOrCreateTagIndex ("drums"), 1);
    EXPECT_EQ (instrument.findTagIndex ("DRUMS"), -1);

    ASSERT_EQ (tagsTree.getNumChildren(), 2);
    const auto added = tagsTree.getChild (1);
    EXPECT_TRUE (added.hasType (VQIds::tag));
    // Properties keep the order in which they were set, so the checks by position pin both the set
    // of attributes and their order.
    ASSERT_EQ (added.getNumProperties(), 3);
    EXPECT_EQ (added.getPropertyName (0), VQIds::name);
    EXPECT_EQ (added[VQIds::name].toString(), "drums");
    EXPECT_EQ (added.getPropertyName (1), VQIds::volume);
    EXPECT_EQ ((int) added[VQIds::volume], 1);
    EXPECT_EQ (added.getPropertyName (2), VQIds::pan);
    EXPECT_EQ ((int) added[VQIds::pan], 0);
    // Tree equality compares the node itself, so this shows that the tag wraps the appended
    // element and not a copy with equal contents.
    EXPECT_EQ (instrument.getTag (1)->getTree(), added);
    EXPECT_FALSE (preset.undo.canUndo()) << "tag creation is not an undoable edit";
}

TEST (VQSampleTag, groupTagNamesFindDeclaredTagsFirstAndAddNewOnesAfter)
{
    // The groups stand before the tags here, yet "kick" gets index 0: declared tags are registered
    // first, then unknown group names in reading order, "hats" as 1 and "snare" as 2.
    LoadedPreset preset (R"(<Vantelmorrick>
        <groups><group tags="hats,kick"/><group tags="kick,snare"/></groups>
        <tags><tag name="kick"/></tags>
      </Vantelmorrick>)");
    auto& instrument = preset.instrument;

    ASSERT_EQ (instrument.getNumTags(), 3);
    EXPECT_EQ (instrument.findTagIndex ("kick"), 0);
    EXPECT_EQ (instrument.findTagIndex ("hats"), 1);
    EXPECT_EQ (instrument.findTagIndex ("snare"), 2);
    const auto* second = instrument.getGroup (1);
    ASSERT_EQ (second->getNumTags(), 2);
    // "kick,snare" becomes 0 and 2, so both groups share the one index for "kick".
    EXPECT_EQ (second->getTagIndices()[0], 0);
    EXPECT_EQ (second->getTagIndices()[1], 2);
}
