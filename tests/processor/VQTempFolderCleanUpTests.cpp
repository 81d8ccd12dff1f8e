/*
 * Checks which extraction folders the clean-up deletes and which database rows it drops. The tests
 * create folders, register them with a chosen age by editing the database file directly, and then
 * run the clean-up, once by a direct call and once by starting a processor. The outcome is read
 * back from the disk, from the remaining rows and, in the first test, from the log.
 */
#include <gtest/gtest.h>

#include "foundation/VQFolders.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestFolders.h"

#include <sqlite3.h>

namespace
{
// As a 64-bit value it keeps the products below in 64 bits: 49 * hourMs is 176400000, just over
// the 172800000 milliseconds of two days, and 47 * hourMs is 169200000, just under.
constexpr juce::int64 hourMs = 60 * 60 * 1000;

// Registers the folder, then moves its registration back by ageMs through a connection of the
// test's own: the database offers no way to register in the past.
void registerAged (VQDatabase& database, const juce::File& folder, juce::int64 ageMs)
{
    // The row must exist first, since the UPDATE below changes nothing when no path matches, and
    // sqlite3_exec would still report success.
    ASSERT_TRUE (database.addOrUpdateTempDirectory (folder.getFullPathName()));
    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open (database.getDatabaseFile().getFullPathName().toRawUTF8(), &db), SQLITE_OK);
    // The program's own connection may hold a lock on the same file; this waits up to five seconds
    // for it instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout (db, 5000);
    // A quote in the path is doubled, as SQL requires inside a string literal; otherwise a folder
    // name with an apostrophe would end the literal early.
    const auto sql =
        "UPDATE temp_directories SET created_at = " + juce::String (juce::Time::currentTimeMillis() - ageMs) +
        " WHERE path = '" + folder.getFullPathName().replace ("'", "''") + "'";
    EXPECT_EQ (sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close (db);
}
} // namespace

TEST (VQTempFolderCleanUp, deletesExtractionsOlderThanTwoDaysAndDropsRowsOfGoneFolders)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    const VQScopedDebugLogging infoLines; // after the processor, which sets the level from the settings
    auto& database = rig.processor.getDatabase();
    ASSERT_TRUE (database.isOpen());

    // The preset lies one level deeper than in the young folder, so two steps up are needed to
    // reach temp_old, the folder that gets registered.
    const auto old = VQTestFolders::write (getTempFolder().getChildFile ("temp_old/Lib/a.vqpreset"))
                         .getParentDirectory()
                         .getParentDirectory();
    const auto young =
        VQTestFolders::write (getTempFolder().getChildFile ("temp_young/a.vqpreset")).getParentDirectory();
    // This folder is never created. Its row is one hour old, so it can go only because the folder
    // is missing, not because of its age.
    const auto gone = getTempFolder().getChildFile ("temp_gone");
    // As old as the folder that gets deleted, but outside the temp folder, so age alone must not
    // be enough to delete it.
    const auto outside = VQTestFolders::write (scratch.root.getChildFile ("Mine/keep.txt")).getParentDirectory();
    registerAged (database, old, 49 * hourMs);
    registerAged (database, young, 47 * hourMs);
    registerAged (database, gone, 1 * hourMs);
    registerAged (database, outside, 49 * hourMs);

    rig.files.cleanUpTempFolders();

    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (young.getChildFile ("a.vqpreset").existsAsFile());
    EXPECT_TRUE (outside.getChildFile ("keep.txt").existsAsFile()) << "only the program's own extractions go";
    juce::StringArray remaining;
    for (const auto& row : database.getTempDirectories())
        remaining.add (row.path);
    // With one row left the joined text is just that path; any second row would add a bar and fail
    // the comparison. The row of the outside folder is dropped although its files stay.
    EXPECT_EQ (remaining.joinIntoString ("|"), young.getFullPathName());

    EXPECT_EQ (VQLogLinesContaining ("About to delete the temporary directory: " + old.getFullPathName()).size(), 1);
    EXPECT_EQ (VQLogLinesContaining ("The temporary directory " + gone.getFullPathName() +
                                     " no longer exists. Removing record from database.")
                   .size(),
               1);
    EXPECT_EQ (VQLogLinesContaining ("About to delete the temporary directory: " + young.getFullPathName()).size(), 0);
}

TEST (VQTempFolderCleanUp, runsWhenAProcessorStarts)
{
    VQTestFolders scratch;
    const auto stale =
        VQTestFolders::write (getTempFolder().getChildFile ("temp_stale/a.vqpreset")).getParentDirectory();
    {
        // The inner block closes this database before the rig starts, so the stale row is already
        // in place when the processor runs its clean-up.
        VQDatabase database;
        registerAged (database, stale, 49 * hourMs);
    }
    VQProcessorRig rig;
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (rig.processor.getDatabase().getTempDirectories().empty());
}
