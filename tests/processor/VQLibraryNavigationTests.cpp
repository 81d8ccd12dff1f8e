/*
 * Steps through the presets of a library with the previous and next arrows and with the library
 * menu. Opening a preset fills the library list and the neighbouring URLs; loads started from
 * either run in the background, so the tests wait before reading the preset name. The list decides
 * the neighbours inside a library, and the search index can supply a next preset beyond its end.
 */
#include <gtest/gtest.h>

#include "library/VQDatabase.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestFolders.h"

namespace
{
const juce::String emptyPreset = "<Vantelmorrick/>";

// An empty URL means there is no neighbour and becomes "-", so one string comparison covers both
// outcomes.
juce::String nameOf (const juce::URL& url)
{
    return url.isEmpty() ? juce::String ("-") : url.getLocalFile().getFileNameWithoutExtension();
}
} // namespace

TEST (VQLibraryNavigation, theArrowsFollowTheLibraryListThenTheDatabase)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    const auto library = scratch.root.getChildFile ("Keys.vqbundle");
    for (const auto* name : { "A", "B", "C" })
        VQTestFolders::write (library.getChildFile (juce::String (name) + ".vqpreset"), emptyPreset);

    struct Case
    {
        const char* current;
        const char* previous;
        const char* next;
    };
    // The arrows do not wrap round: A has no previous preset, and C has no next one at this point.
    for (const auto& c : { Case{ "B", "A", "C" }, Case{ "A", "-", "B" }, Case{ "C", "B", "-" } })
    {
        SCOPED_TRACE (c.current);
        ASSERT_TRUE (rig.open (library.getChildFile (juce::String (c.current) + ".vqpreset")));
        EXPECT_EQ (rig.files.getLibraryPresets().size(), 3);
        EXPECT_EQ (nameOf (rig.files.getPreviousPresetUrl()), c.previous);
        EXPECT_EQ (nameOf (rig.files.getNextPresetUrl()), c.next);
    }

    // The last preset's next comes from the search index when it knows one after it.
    auto& database = rig.processor.getDatabase();
    // In a byte-wise order of paths "Keys.vqbundle2/" comes after "Keys.vqbundle/", because "2"
    // sorts after "/". D therefore follows C, the preset the loop left open.
    const auto beyond = VQTestFolders::write (scratch.root.getChildFile ("Keys.vqbundle2/D.vqpreset"), emptyPreset);
    ASSERT_TRUE (database.replaceSearchIndexEntry (beyond.getFullPathName(), beyond.getFullPathName(), "D",
                                                   VQDatabaseSearchIndexFile::preset));
    // C was loaded before D was indexed, so its next URL has to be worked out again.
    rig.files.updateNextPresetUrl();
    EXPECT_EQ (nameOf (rig.files.getNextPresetUrl()), "D");

    rig.files.loadPreviousPreset();
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.files.presetName.toString(), "B");
    rig.files.loadNextPreset();
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.files.presetName.toString(), "C");
}

TEST (VQLibraryNavigation, theMenuLoadsByIndexAndRefusesIndicesOutOfRange)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    EXPECT_FALSE (rig.files.reloadCurrentPreset()) << "nothing to reload";

    const auto library = scratch.root.getChildFile ("Keys.vqbundle");
    for (const auto* name : { "A", "B" })
        VQTestFolders::write (library.getChildFile (juce::String (name) + ".vqpreset"), emptyPreset);
    ASSERT_TRUE (rig.open (library.getChildFile ("A.vqpreset")));

    // With two presets the valid indices are 0 and 1, so these are the nearest values on either
    // side. A refused index logs one line and leaves the current preset in place.
    for (const int index : { -1, 2 })
    {
        rig.files.loadLibraryPreset (index);
        EXPECT_EQ (VQLogLinesContaining ("We've received a request to load a library preset with index " +
                                         juce::String (index) + " this is out of range. This should never happen.")
                       .size(),
                   1);
    }
    EXPECT_EQ (rig.files.presetName.toString(), "A");

    rig.files.loadLibraryPreset (1);
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.files.presetName.toString(), "B");
    EXPECT_EQ (rig.files.getLibraryPresets().size(), 2) << "the library's list stays";

    EXPECT_TRUE (rig.files.reloadCurrentPreset());
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.files.presetName.toString(), "B");
}
