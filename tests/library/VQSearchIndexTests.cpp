// The two-generation search index: rebuild, depth limit, search, next and previous preset,
// single-entry replacement and the asynchronous rebuild.
#include <gtest/gtest.h>

#include "library/VQDatabase.h"
#include "library/VQLibraryInfo.h"
#include "support/VQTestFolders.h"

#include <functional>

namespace
{
struct VQSearchIndexTest : ::testing::Test
{
    // Writes a placeholder preset below the root and returns its file. The tests depend on where
    // it lies and what it is called, not on its content.
    juce::File preset (const juce::String& relative)
    {
        return VQTestFolders::write (root.getChildFile (relative), "<Vantelmorrick/>");
    }

    // Keeps the order of the entries, so comparing the result with a list checks the sorting as
    // well as the matches.
    juce::StringArray names (const std::vector<VQDatabaseSearchIndexFile>& entries)
    {
        juce::StringArray result;
        for (const auto& e : entries)
            result.add (e.name);
        return result;
    }

    // Declaration order matters: root and database are built from folders, so it must be
    // initialised first and, being destroyed last, outlives the database.
    VQTestFolders folders;
    juce::File root = folders.root.getChildFile ("Sample Libraries");
    VQDatabase database{ [this] { return root; }, folders.root.getChildFile ("SampleLibrary.db") };
};

// Polls the condition until it holds; false after timeoutMs.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // timeout.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        // Yields instead of sleeping, to poll as often as possible: a test that has to catch a
        // short-lived state would miss it with long pauses.
        juce::Thread::yield();
    }
    return true;
}

// Builds a relative path with a trailing slash, ready for a file name: nested (3) gives
// "d1/d2/d3/".
juce::String nested (int levels)
{
    juce::String path;
    for (int i = 1; i <= levels; ++i)
        path << "d" << i << "/";
    return path;
}
} // namespace

TEST_F (VQSearchIndexTest, theFirstRebuildFillsGenerationTwoAndMakesItLive)
{
    // A new database reads from generation 1, which is empty. A rebuild fills the other generation
    // and then switches to it.
    EXPECT_EQ (database.getCurrentIndex(), 1);
    preset ("Keys/Rhodes.vqpreset");
    database.rebuildSearchIndex (root);
    EXPECT_EQ (database.getCurrentIndex(), 2);
    // The two entries are the folder Keys and the preset Rhodes; the root itself gets none.
    EXPECT_EQ (database.getSearchIndexEntries (2).size(), 2u);
    EXPECT_TRUE (database.getSearchIndexEntries (1).empty());

    // Generation 2 is live now, so this rebuild writes into generation 1 and switches back. The
    // live number alternates 2, 1, 2 over the three rebuilds.
    database.rebuildSearchIndex (root);
    EXPECT_EQ (database.getCurrentIndex(), 1);
    EXPECT_EQ (database.getSearchIndexEntries (1).size(), 2u);
    EXPECT_EQ (database.getSearchIndexEntries (2).size(), 2u) << "the previous generation stays until the next rebuild";
    database.rebuildSearchIndex (root);
    EXPECT_EQ (database.getCurrentIndex(), 2);
}

TEST_F (VQSearchIndexTest, presetsTenFoldersDeepAreIndexedElevenAreNot)
{
    // Depth counts the folders between the root and the file: d1 to d10 make ten, the deepest
    // level whose files are read.
    const auto ten = preset (nested (10) + "Ten.vqpreset");
    const auto eleven = preset (nested (11) + "Eleven.vqpreset");
    database.rebuildSearchIndex (root);

    const auto presets = database.searchIndex ({}, VQDatabaseSearchIndexFile::preset, root.getFullPathName());
    EXPECT_EQ (names (presets), juce::StringArray ({ "Ten" }));
    EXPECT_GE (database.getPresetByFileUrl (juce::URL (ten)).presetId, 0);
    // An id of -1 means that no such preset is known. The depth limit thus holds for the preset
    // records too, not just for the search index.
    EXPECT_EQ (database.getPresetByFileUrl (juce::URL (eleven)).presetId, -1);

    // The folder eleven levels down is still listed; nothing inside it.
    const auto foldersFound = database.searchIndex ("d11", VQDatabaseSearchIndexFile::folder, root.getFullPathName());
    // d11 gets its entry while the contents of d10 are read, which is still within the limit; only
    // stepping into it is refused.
    EXPECT_EQ (foldersFound.size(), 1u);
    EXPECT_TRUE (database.searchIndex ("d12", VQDatabaseSearchIndexFile::folder, root.getFullPathName()).empty());
}

TEST_F (VQSearchIndexTest, librariesArePresetsOwnersAndTheirFoldersGetNoEntries)
{
    // A folder can be a library in two ways, and both are set up here: by the .vqbundle extension,
    // or, like Keys below, by library information written into it.
    preset ("Strings.vqbundle/Sections/Violins.vqpreset");
    preset ("Loose.vqpreset");
    const auto keys = root.getChildFile ("Keys");
    keys.createDirectory();
    ASSERT_TRUE (writeLibraryInfo (keys, "Vintage Keys", {}, {}, VersionNumber ("1.0")));
    preset ("Keys/Rhodes.vqpreset");
    preset (".hidden/Secret.vqpreset");
    VQTestFolders::write (root.getChildFile ("notes.txt"));
    database.rebuildSearchIndex (root);

    const auto libraries = database.searchIndex ({}, VQDatabaseSearchIndexFile::sampleLibrary, root.getFullPathName());
    // A bundle is named after its folder without the extension, while Keys takes the name from its
    // library information.
    EXPECT_EQ (names (libraries), juce::StringArray ({ "Strings", "Vintage Keys" }));
    EXPECT_TRUE (database.searchIndex ({}, VQDatabaseSearchIndexFile::folder, root.getFullPathName()).empty())
        << "no entry for Sections, nothing for .hidden";
    // Violins is found although its folder Sections has no entry, so a library's subfolders are
    // still scanned. Secret is missing because hidden folders are skipped.
    EXPECT_EQ (names (database.searchIndex ({}, VQDatabaseSearchIndexFile::preset, root.getFullPathName())),
               juce::StringArray ({ "Loose", "Rhodes", "Violins" }));

    const auto violins =
        database.getPresetByFileUrl (juce::URL (root.getChildFile ("Strings.vqbundle/Sections/Violins.vqpreset")));
    const auto strings = database.getSampleLibraryByFileUrl (juce::URL (root.getChildFile ("Strings.vqbundle")));
    // Must stop the test here: if neither lookup found anything, both library ids would be -1 and
    // the comparison below would pass for nothing.
    ASSERT_GE (strings.sampleLibraryId, 0);
    EXPECT_EQ (violins.sampleLibraryId, strings.sampleLibraryId);
    // Loose lies directly in the root, outside both libraries, so it has no owner.
    EXPECT_EQ (database.getPresetByFileUrl (juce::URL (root.getChildFile ("Loose.vqpreset"))).sampleLibraryId, -1);
    EXPECT_EQ (database.getAllSampleLibraries().size(), 2u);
}

TEST_F (VQSearchIndexTest, searchMatchesNamePartsWithoutCaseInTheFolder)
{
    preset ("A/Grand Piano.vqpreset");
    preset ("A/upright piano.vqpreset");
    preset ("B/Organ.vqpreset");
    database.rebuildSearchIndex (root);
    // The term may stand anywhere in the name, here in the second word, and its case is ignored on
    // both sides.
    EXPECT_EQ (names (database.searchIndex ("PIANO", VQDatabaseSearchIndexFile::preset, root.getFullPathName())),
               juce::StringArray ({ "Grand Piano", "upright piano" }));
    // An empty term matches every name, which leaves the type and the folder as the only filters.
    // The path of B excludes both presets in A.
    EXPECT_EQ (
        names (database.searchIndex ({}, VQDatabaseSearchIndexFile::preset, root.getChildFile ("B").getFullPathName())),
        juce::StringArray ({ "Organ" }));
    EXPECT_TRUE (
        database.searchIndex ("Piano", VQDatabaseSearchIndexFile::sampleLibrary, root.getFullPathName()).empty());
}

TEST_F (VQSearchIndexTest, nextAndPreviousWalkPresetsInByteOrderAndStopAtTheEnds)
{
    // The variables are named by expected rank, not by order of creation, so the walk can't pass
    // by following insertion order.
    const auto second = preset ("a/two.vqpreset").getFullPathName();
    const auto first = preset ("B/one.vqpreset").getFullPathName();
    const auto third = preset ("a/z.vqpreset").getFullPathName();
    database.rebuildSearchIndex (root);

    EXPECT_EQ (database.getNextPresetPath (first), second) << "'B' sorts before 'a' byte by byte";
    // The walk runs over whole paths and crosses folder borders. Within a, "two" precedes "z"
    // because 't' is less than 'z'.
    EXPECT_EQ (database.getNextPresetPath (second), third);
    // There is no wrapping round: the last preset has an empty path as its successor, as the first
    // has as its predecessor.
    EXPECT_EQ (database.getNextPresetPath (third), juce::String());
    EXPECT_EQ (database.getPreviousPresetPath (second), first);
    EXPECT_EQ (database.getPreviousPresetPath (first), juce::String());
}

TEST_F (VQSearchIndexTest, aReplacedFolderEntryGetsItsContentsScanned)
{
    // The index is built while the root is still empty, so New, created afterwards, is unknown to
    // it until the replacement below.
    root.createDirectory();
    database.rebuildSearchIndex (root);
    const auto live = database.getCurrentIndex();
    preset ("New/Inside/Pad.vqpreset");
    const auto folder = root.getChildFile ("New").getFullPathName();
    // No entry for New exists yet, but the call still succeeds and adds one. It works on the live
    // generation, so the number must not change.
    EXPECT_TRUE (database.replaceSearchIndexEntry (folder, folder, "New", VQDatabaseSearchIndexFile::folder));
    EXPECT_EQ (database.getCurrentIndex(), live);
    EXPECT_EQ (names (database.searchIndex ({}, VQDatabaseSearchIndexFile::preset, folder)),
               juce::StringArray ({ "Pad" }));
    // A search in a folder includes that folder's own entry, hence New beside Inside.
    EXPECT_EQ (names (database.searchIndex ({}, VQDatabaseSearchIndexFile::folder, folder)),
               juce::StringArray ({ "Inside", "New" }));

    // Replacing by a library entry drops the folder entry.
    EXPECT_TRUE (
        database.replaceSearchIndexEntry (folder, folder, "New Library", VQDatabaseSearchIndexFile::sampleLibrary));
    // The term "New" leaves Inside out of the result, so this checks the replaced entry alone.
    EXPECT_EQ (names (database.searchIndex ("New", VQDatabaseSearchIndexFile::folder, folder)), juce::StringArray());
    EXPECT_EQ (names (database.searchIndex ({}, VQDatabaseSearchIndexFile::sampleLibrary, folder)),
               juce::StringArray ({ "New Library" }));

    // The search-index lock is free afterwards: a rebuild on another thread runs.
    database.rebuildSearchIndexAsync();
    // The switch of generation is the sign that the background rebuild has finished. If the lock
    // were still held, the wait would run into its time limit.
    EXPECT_TRUE (waitUntil ([&] { return database.getCurrentIndex() != live; }));
}

TEST_F (VQSearchIndexTest, searchesReadTheOldGenerationWhileARebuildRuns)
{
    // Spreads 300 presets over five folders, 60 in each; padding the numbers to three digits gives
    // p007 rather than p7.
    for (int i = 0; i < 300; ++i)
        preset ("Lib" + juce::String (i % 5) + "/p" + juce::String (i).paddedLeft ('0', 3) + ".vqpreset");
    database.rebuildSearchIndex (root);
    const auto before = database.searchIndex ({}, VQDatabaseSearchIndexFile::preset, root.getFullPathName()).size();
    ASSERT_EQ (before, 300u);
    // These files exist on disk but not in the index, so the two generations can be told apart by
    // size: 300 before the switch, 600 after.
    for (int i = 300; i < 600; ++i)
        preset ("Lib" + juce::String (i % 5) + "/p" + juce::String (i).paddedLeft ('0', 3) + ".vqpreset");

    database.rebuildSearchIndexAsync();
    bool sawOld = false, sawHalfBuilt = false;
    EXPECT_TRUE (waitUntil (
        [&]
        {
            const auto seen =
                database.searchIndex ({}, VQDatabaseSearchIndexFile::preset, root.getFullPathName()).size();
            sawOld = sawOld || seen == 300;
            // Any count other than 300 or 600 means that a search has read an unfinished
            // generation. The flag stays set, so one such moment is enough to fail the test.
            sawHalfBuilt = sawHalfBuilt || (seen != 300 && seen != 600);
            return seen == 600;
        }));
    EXPECT_FALSE (sawHalfBuilt) << "searches see the old generation or the new one, never one being built";
    EXPECT_TRUE (sawOld);
}

TEST_F (VQSearchIndexTest, destroyingTheDatabaseDuringARebuildNeitherHangsNorLosesTheLiveIndex)
{
    // Two thousand files, 100 in each of twenty folders, give the rebuild enough work to be
    // interrupted in the middle.
    for (int i = 0; i < 2000; ++i)
        preset ("L" + juce::String (i % 20) + "/p" + juce::String (i) + ".vqpreset");
    const auto file = folders.root.getChildFile ("Other.db");
    auto other = std::make_unique<VQDatabase> ([this] { return root; }, file);
    other->rebuildSearchIndexAsync();
    // The first preset record shows that the worker has begun to write. Without this wait the
    // database could be destroyed before the rebuild starts, and nothing would be tested.
    ASSERT_TRUE (waitUntil ([&] { return ! other->getAllPresets().empty(); })) << "the rebuild is under way";
    // Returning from here at all is the check against hanging. The database must also be gone
    // before its file is opened again below.
    other.reset();

    // Either the rebuild finished (generation 2, complete) or it was cut short and generation 1,
    // empty as before, stays live: never a half-built live index.
    VQDatabase reopened ([this] { return root; }, file);
    // The new object learns the live generation from the file, so an interrupted rebuild must not
    // have stored its switch.
    const auto live = reopened.getCurrentIndex();
    const auto presets = reopened.searchIndex ({}, VQDatabaseSearchIndexFile::preset, root.getFullPathName()).size();
    EXPECT_TRUE ((live == 1 && presets == 0) || (live == 2 && presets == 2000)) << live << " " << presets;
}
