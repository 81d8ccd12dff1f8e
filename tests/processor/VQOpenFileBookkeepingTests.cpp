/*
 * These tests cover the records an open leaves behind: library and preset rows in the database,
 * the recent files, the current ids and the favourite flag. They open files from a scratch folder
 * through the file manager, wait for the load to finish, and then compare the manager's state with
 * the database rows. The last test does the reverse and checks that opens which load no preset
 * leave those records as they were.
 */
#include <gtest/gtest.h>

#include "foundation/VQFolders.h"
#include "library/VQDatabase.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestFileDialogs.h"
#include "support/VQTestFolders.h"
#include "support/VQTestZip.h"

namespace
{
const juce::String emptyPreset = "<Vantelmorrick/>";

// Names are sorted so that a comparison does not depend on the order in which the database returns
// its rows.
juce::StringArray presetNamesOf (VQDatabase& database, int libraryId)
{
    juce::StringArray names;
    for (const auto& row : database.getPresetsForSampleLibrary (libraryId))
        names.add (row.fileUrl.getLocalFile().getFileName());
    names.sort (false);
    return names;
}

// Goes through the file manager's openFile and then waits, because a true loaded flag alone does
// not mean the load has finished.
testing::AssertionResult openAsUser (VQProcessorRig& rig, const juce::File& file)
{
    if (! rig.files.openFile (juce::URL (file), false, false, 3).loaded)
        return testing::AssertionFailure() << "not opened: " << file.getFullPathName();
    return rig.waitForLoad();
}

// Passing false leaves the query parameters out of the text, so entries compare by their plain
// address.
juce::StringArray recentUrlsOf (VQFileManager& files)
{
    juce::StringArray urls;
    for (const auto& entry : files.getRecentFiles().entries)
        urls.add (entry.url.toString (false));
    return urls;
}
} // namespace

TEST (VQOpenFileBookkeeping, aLibraryIsRegisteredWithItsPresetsAndRowsOfRemovedPresetsGo)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& database = rig.processor.getDatabase();
    const auto library = scratch.root.getChildFile ("Keys.vqbundle");
    const auto grand = VQTestFolders::write (library.getChildFile ("Grand.vqpreset"), emptyPreset);
    // Upright is never opened itself; its row has to come from registering the library that Grand
    // belongs to.
    const auto upright = VQTestFolders::write (library.getChildFile ("Upright.vqpreset"), emptyPreset);

    ASSERT_TRUE (openAsUser (rig, grand));
    const auto libraryRow = database.getSampleLibraryByFileUrl (juce::URL (library));
    ASSERT_GE (libraryRow.sampleLibraryId, 0);
    EXPECT_EQ (rig.files.getCurrentLibraryId(), libraryRow.sampleLibraryId);
    EXPECT_EQ (presetNamesOf (database, libraryRow.sampleLibraryId),
               juce::StringArray ("Grand.vqpreset", "Upright.vqpreset"));
    EXPECT_EQ (rig.files.getCurrentPresetId(), database.getPresetByFileUrl (juce::URL (grand)).presetId);
    EXPECT_EQ (recentUrlsOf (rig.files), juce::StringArray (juce::URL (grand).toString (false)));

    // The folder changes from Grand and Upright to Electric and Grand. Opening Grand again must
    // bring the rows in line: Upright's goes and Electric's is added, under the same library id.
    ASSERT_TRUE (upright.deleteFile());
    VQTestFolders::write (library.getChildFile ("Electric.vqpreset"), emptyPreset);
    ASSERT_TRUE (openAsUser (rig, grand));
    EXPECT_EQ (presetNamesOf (database, libraryRow.sampleLibraryId),
               juce::StringArray ("Electric.vqpreset", "Grand.vqpreset"));
    EXPECT_EQ (recentUrlsOf (rig.files).size(), 1) << "opening the same file again does not list it twice";
}

TEST (VQOpenFileBookkeeping, anArchiveOpenedInPlaceIsRecordedUnderItsOwnUrlNotTheExtraction)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& database = rig.processor.getDatabase();
    const auto library =
        VQTestZip::write (scratch.root.getChildFile ("Keys.vqlibrary"), { { "Keys/Soft.vqpreset", emptyPreset } });
    const auto zip =
        VQTestZip::write (scratch.root.getChildFile ("Pads.zip"), { { "Pads/Warm.vqpreset", emptyPreset } });

    const auto opened = rig.files.openFile (juce::URL (library), false, false, 3);
    // The wait comes before the checks on the result, so that the library's URL and rows are read
    // once the load has settled.
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_TRUE (opened.loaded);
    EXPECT_TRUE (opened.temporary);
    // The row is looked up by the archive's own URL, although the preset plays from an extracted
    // copy.
    const auto row = database.getSampleLibraryByFileUrl (juce::URL (library));
    EXPECT_GE (row.sampleLibraryId, 0);
    EXPECT_EQ (recentUrlsOf (rig.files), juce::StringArray (juce::URL (library).toString (false)));
    // The URL in use lies directly inside the extraction folder, and that folder sits directly in
    // the temp folder. Its path is the key for the clean-up row.
    const auto extraction = rig.files.getLibraryUrl().getLocalFile().getParentDirectory();
    EXPECT_EQ (extraction.getParentDirectory(), getTempFolder());
    EXPECT_GE (database.getTempDirectoryByPath (extraction.getFullPathName()).tempDirectoryId, 0)
        << "the extraction in use is registered for the clean-up";

    EXPECT_TRUE (rig.files.openFile (juce::URL (zip), false, false, 3).loaded);
    ASSERT_TRUE (rig.waitForLoad());
    // An id of -1 means that no row was found. The zip loads just as well as the archive before
    // it, but leaves neither a library row nor a recent entry, so the list stays at one.
    EXPECT_EQ (database.getSampleLibraryByFileUrl (juce::URL (zip)).sampleLibraryId, -1);
    EXPECT_EQ (recentUrlsOf (rig.files).size(), 1) << "a zip is no library by its name and is not listed";
}

TEST (VQOpenFileBookkeeping, theFavouriteStarFlipsTheCurrentPresetsRow)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& database = rig.processor.getDatabase();
    rig.files.toggleCurrentPresetFavorite(); // no current preset: nothing happens
    EXPECT_TRUE (database.getFavoritePresets().empty());

    const auto preset = VQTestFolders::write (scratch.root.getChildFile ("Lib.vqbundle/Grand.vqpreset"), emptyPreset);
    ASSERT_TRUE (rig.open (preset));
    // The toggle works on the current preset's row, so without a valid id the checks below would
    // say nothing.
    ASSERT_GT (rig.files.getCurrentPresetId(), 0);
    EXPECT_FALSE ((bool) rig.files.presetIsFavorite.getValue());

    // One toggle has to change two places, the value the star shows and the row in the database.
    rig.files.toggleCurrentPresetFavorite();
    EXPECT_TRUE ((bool) rig.files.presetIsFavorite.getValue());
    EXPECT_TRUE (database.getPreset (rig.files.getCurrentPresetId()).isFavorite);

    ASSERT_TRUE (rig.open (preset));
    EXPECT_TRUE ((bool) rig.files.presetIsFavorite.getValue()) << "the star follows the row on the next open";
    // A second toggle clears the flag again, this time on a preset whose star was restored from
    // its row.
    rig.files.toggleCurrentPresetFavorite();
    EXPECT_FALSE (database.getPreset (rig.files.getCurrentPresetId()).isFavorite);
}

TEST (VQOpenFileBookkeeping, anOpenThatLoadsNothingLeavesThePlayingPresetsRecordsAlone)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& database = rig.processor.getDatabase();
    const auto keys = scratch.root.getChildFile ("Keys.vqbundle");
    const auto grand = VQTestFolders::write (keys.getChildFile ("Grand.vqpreset"), emptyPreset);
    VQTestFolders::write (keys.getChildFile ("Upright.vqpreset"), emptyPreset);
    ASSERT_TRUE (openAsUser (rig, grand));
    const auto libraryId = rig.files.getCurrentLibraryId();
    const auto presetId = rig.files.getCurrentPresetId();
    ASSERT_GE (libraryId, 0);

    // A plain folder with two presets leads to a choice instead of a load. With nothing chosen,
    // loaded is still true, so that flag does not prove that the current preset was replaced.
    const auto several = scratch.root.getChildFile ("Several");
    VQTestFolders::write (several.getChildFile ("One.vqpreset"), emptyPreset);
    VQTestFolders::write (several.getChildFile ("Two.vqpreset"), emptyPreset);
    VQRecordingDialogs dialogs;
    rig.files.setDialogs (&dialogs);
    EXPECT_TRUE (rig.files.openFile (juce::URL (several), false, false, 3).loaded);
    // The dialogs object is declared after the rig and is destroyed first, so the manager's
    // pointer to it is cleared while it still exists.
    rig.files.setDialogs (nullptr);
    EXPECT_EQ (dialogs.offeredPresets.size(), 2);
    EXPECT_FALSE (rig.files.openFile (juce::URL (scratch.root.getChildFile ("gone.vqpreset")), false, false, 3).loaded);

    // Neither the unanswered choice nor the missing file may move the current ids, the rows or the
    // preset list away from Keys.vqbundle.
    EXPECT_EQ (rig.files.getCurrentLibraryId(), libraryId);
    EXPECT_EQ (rig.files.getCurrentPresetId(), presetId);
    EXPECT_EQ (presetNamesOf (database, libraryId), juce::StringArray ("Grand.vqpreset", "Upright.vqpreset"));
    EXPECT_EQ (rig.files.getLibraryPresets().size(), 2);
    EXPECT_EQ (rig.files.getLibraryPresets()[0].getLocalFile().getParentDirectory(), keys);
}
