// VQDatabase's library, preset, temporary-folder and product rows, its notifications and its
// behaviour beside another connection to the same file.
#include <gtest/gtest.h>

#include "library/VQDatabase.h"
#include "library/VQLibraryInfo.h"
#include "support/VQMessageLoop.h"
#include "support/VQTestFolders.h"

#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace
{
// Keeps each reported id in call order, repeats included, so array sizes double as call counts.
struct Recorder : VQDatabase::Listener
{
    // Library and preset rows both arrive here, and the id alone does not tell from which table it
    // came.
    void databaseRowAdded (int id) override { added.add (id); }
    void sampleLibraryRemoved (int id) override { librariesRemoved.add (id); }
    void presetRemoved (int id) override { presetsRemoved.add (id); }
    void favoritesChanged() override { ++favourites; }

    juce::Array<int> added, librariesRemoved, presetsRemoved;
    int favourites = 0;
};

// The paths derive from folders and the database opens file, so the members must stay in this
// order. The destructor body unregisters the recorder while both it and the database are still
// alive.
struct VQDatabaseTest : ::testing::Test
{
    VQDatabaseTest() { database.addListener (&recorder); }
    ~VQDatabaseTest() override { database.removeListener (&recorder); }

    // Creates the folder on disk along with any missing parents, as "Loose/Sub" needs.
    juce::File folder (const juce::String& relative)
    {
        auto f = libraries.getChildFile (relative);
        f.createDirectory();
        return f;
    }

    VQTestFolders folders;
    juce::File libraries = folders.root.getChildFile ("libs");
    juce::File file = folders.root.getChildFile ("SampleLibrary.db");
    // Given an explicit file, this database stays apart from the default one in the application
    // data folder.
    VQDatabase database{ {}, file };
    Recorder recorder;
};
} // namespace

TEST_F (VQDatabaseTest, opensInTheAppDataFolderByDefault)
{
    VQDatabase byDefault;
    EXPECT_TRUE (byDefault.isOpen());
    EXPECT_EQ (byDefault.getDatabaseFile().getFileName(), "SampleLibrary.db");
    EXPECT_TRUE (byDefault.getDatabaseFile().isAChildOf (folders.appDataRoot));
    EXPECT_TRUE (byDefault.getDatabaseFile().existsAsFile());
    // Opening a database that is already open counts as success.
    EXPECT_TRUE (byDefault.open());
}

TEST_F (VQDatabaseTest, theSameLibraryFolderTwiceGivesOneRowAndOneNotification)
{
    const auto piano = folder ("Piano.vqbundle");
    juce::String name = "Piano", productId;
    const auto key = database.addOrUpdateSampleLibrary (piano, name, productId, {});
    ASSERT_GE (key, 0);
    EXPECT_EQ (recorder.added, juce::Array<int> ({ key })) << "raised on the message thread: delivered at once";

    juce::String again = "Other name";
    // The folder identifies the library, not the name: a second call with another name returns the
    // first key, adds no row and raises no notification.
    EXPECT_EQ (database.addOrUpdateSampleLibrary (piano, again, productId, {}), key);
    EXPECT_EQ (database.getAllSampleLibraries().size(), 1u);
    EXPECT_EQ (recorder.added.size(), 1);
    EXPECT_EQ (database.getSampleLibrary (key).name, "Piano") << "the name of an existing row stays";
    EXPECT_TRUE (piano.getChildFile ("VQLibraryInfo.xml").existsAsFile()) << "the description is written back";
}

TEST_F (VQDatabaseTest, anExistingLibraryTakesOnlyANewBookmark)
{
    // This call works on the row alone, so the URL does not have to point at a folder that exists.
    const juce::URL url ("file:///libs/A.vqbundle");
    const auto key = database.addOrUpdateSampleLibraryRecord ("A", url, "5", {}, {}, VersionNumber ("1.0"));
    const juce::MemoryBlock bookmark ("bm", 2);
    // The second call offers a new name, cover and version as well as a bookmark, but an existing
    // row accepts only the bookmark. The empty product id does not erase the stored "5" either.
    EXPECT_EQ (database.addOrUpdateSampleLibraryRecord ("B", url, {}, bookmark, juce::URL ("file:///c.png"),
                                                        VersionNumber ("3")),
               key);
    const auto row = database.getSampleLibrary (key);
    EXPECT_EQ (row.appleBookmark, bookmark);
    EXPECT_EQ (row.productId, "5");
    EXPECT_EQ (row.name, "A");
    // Missing version parts count as zero, so "1.0" equals 1.0.0.
    EXPECT_EQ (row.version, VersionNumber (1, 0, 0));
    EXPECT_TRUE (row.coverArtUrl.isEmpty());
}

TEST_F (VQDatabaseTest, aLibraryTakesItsProductsDownloadedVersion)
{
    // The last argument is the downloaded version. The empty one before it is the latest version,
    // which stays unset.
    ASSERT_EQ (database.addOrUpdateProduct (77, "Strings", {}, {}, VersionNumber ("2.1.0")), 77);
    const auto strings = folder ("Strings.vqbundle");
    juce::String name = "Strings", productId = "77";
    // No version is passed in: it is looked up through product id "77", which is why the product
    // row has to be there first.
    const auto key = database.addOrUpdateSampleLibrary (strings, name, productId, {});
    EXPECT_EQ (database.getSampleLibrary (key).version.toString(), "2.1.0");

    juce::String readName, readProduct;
    juce::URL cover;
    VersionNumber version;
    // Reads the description back from the library's own folder, showing that the version found in
    // the product row was written there too.
    readLibraryInfo (strings, readName, readProduct, cover, version);
    EXPECT_EQ (version.toString(), "2.1.0");
    EXPECT_EQ (readProduct, "77");
    EXPECT_EQ (readName, "Strings");
}

TEST_F (VQDatabaseTest, missingKeysGiveEmptyRecordsAndFalse)
{
    // An id of -1 is how a lookup says that nothing was found, so callers test the id and need no
    // exception or separate flag.
    EXPECT_EQ (database.getSampleLibrary (99).sampleLibraryId, -1);
    EXPECT_FALSE (VQLogLinesContaining ("SQLite error: Not found").isEmpty());
    EXPECT_EQ (database.getPreset (99).presetId, -1);
    EXPECT_EQ (database.getSampleLibraryByFileUrl (juce::URL ("file:///none")).sampleLibraryId, -1);
    EXPECT_EQ (database.getPresetByFileUrl (juce::URL ("file:///none")).presetId, -1);
    EXPECT_FALSE (database.renameSampleLibrary (99, "x"));
    EXPECT_FALSE (database.setSampleLibraryProductId (99, "1"));
    EXPECT_FALSE (database.setSampleLibraryBookmark (99, {}));
    EXPECT_FALSE (database.setSampleLibraryFileUrl (99, juce::URL ("file:///x")));
    // A toggle returns the record, so on a missing row it answers with the empty one, where the
    // setters above return false.
    EXPECT_EQ (database.toggleSampleLibraryFavorite (99).sampleLibraryId, -1);
    EXPECT_EQ (database.togglePresetFavorite (99).presetId, -1);
    // Neither of the two failed toggles may count as a change of favourites.
    EXPECT_EQ (recorder.favourites, 0);

    const auto product = database.getProductByProductId (1234);
    EXPECT_EQ (product.id, -1);
    EXPECT_EQ (product.productId, -1);
    EXPECT_EQ (product.publisherId, -1);
    const auto temp = database.getTempDirectoryByPath ("/nowhere");
    EXPECT_EQ (temp.tempDirectoryId, -1);
    // A real row carries the current time in milliseconds, so zero marks a folder that was never
    // recorded.
    EXPECT_EQ (temp.createdAt, 0);

    // Removing a key that has no row still tells the listeners.
    EXPECT_TRUE (database.removeSampleLibrary (55));
    database.removePreset (56);
    EXPECT_EQ (recorder.librariesRemoved, juce::Array<int> ({ 55 }));
    EXPECT_EQ (recorder.presetsRemoved, juce::Array<int> ({ 56 }));
}

TEST_F (VQDatabaseTest, favouritesToggledTwiceComeBackAndNotifyTwice)
{
    // The -1 in place of a library key means that the preset belongs to no library.
    const auto preset = database.addOrUpdatePreset ("Grand", juce::URL ("file:///l/Grand.vqpreset"), -1, {}, {});
    const auto library = database.addOrUpdateSampleLibraryRecord ("L", juce::URL ("file:///l"), {}, {}, {}, {});

    // The returned record shows the state after the toggle. Reading the preset again below
    // confirms that the state was also stored.
    EXPECT_TRUE (database.togglePresetFavorite (preset).isFavorite);
    EXPECT_EQ (database.getFavoritePresets().size(), 1u);
    EXPECT_FALSE (database.togglePresetFavorite (preset).isFavorite);
    EXPECT_FALSE (database.getPreset (preset).isFavorite);
    EXPECT_TRUE (database.getFavoritePresets().empty());

    EXPECT_TRUE (database.toggleSampleLibraryFavorite (library).isFavorite);
    EXPECT_EQ (database.getFavoriteSampleLibraries().size(), 1u);
    EXPECT_FALSE (database.toggleSampleLibraryFavorite (library).isFavorite);
    // Two preset toggles and two library toggles share one callback, hence four calls.
    EXPECT_EQ (recorder.favourites, 4);
}

TEST_F (VQDatabaseTest, presetsKeepTheirNameAndTakeNewerFields)
{
    // A preset is identified by its URL, so an empty one is refused: the call returns -1, logs a
    // line and leaves the table empty.
    EXPECT_EQ (database.addOrUpdatePreset ("x", juce::URL(), -1, {}, {}), -1);
    EXPECT_FALSE (VQLogLinesContaining ("with an empty `fileUrl`. Tsk tsk.").isEmpty());
    EXPECT_TRUE (database.getAllPresets().empty());

    const juce::URL url ("file:///l/Grand.vqpreset");
    const auto key = database.addOrUpdatePreset ("Grand", url, -1, {}, {});
    EXPECT_EQ (database.getPreset (key).sampleLibraryId, -1);
    // Same URL, same key. Library 4 and product "9" replace the stored values, while the name
    // "Renamed" is dropped. Library 4 has no row of its own in this test; the number is stored as
    // given.
    EXPECT_EQ (database.addOrUpdatePreset ("Renamed", url, 4, "9", {}), key);
    const auto row = database.getPreset (key);
    EXPECT_EQ (row.name, "Grand");
    EXPECT_EQ (row.sampleLibraryId, 4);
    EXPECT_EQ (row.productId, "9");
    EXPECT_EQ (database.addOrUpdatePreset ("Again", url, -1, {}, {}), key);
    EXPECT_EQ (database.getPreset (key).sampleLibraryId, 4) << "-1 does not detach it";
    EXPECT_EQ (database.getPresetsForSampleLibrary (4).size(), 1u);
}

TEST_F (VQDatabaseTest, aPresetFileIsRegisteredWithItsLibraryAndProduct)
{
    const auto library = folder ("Keys");
    // The description has to be in the folder before the preset is registered, because it is what
    // makes the folder a library and supplies its name and product id.
    ASSERT_TRUE (writeLibraryInfo (library, "Vintage Keys", "31", {}, VersionNumber ("1.4")));
    const auto preset = VQTestFolders::write (library.getChildFile ("Rhodes.vqpreset"));

    // These three start out empty and are filled in by the call below.
    juce::String libraryName, productId;
    int libraryKey = -1;
    const auto key = database.addOrUpdatePresetFile (preset, "Rhodes", libraryName, libraryKey, productId);
    ASSERT_GE (key, 0);
    EXPECT_EQ (libraryName, "Vintage Keys");
    EXPECT_EQ (productId, "31");
    ASSERT_GE (libraryKey, 0);
    // One call has added both rows and linked the preset to the library it lies in.
    EXPECT_EQ (database.getPreset (key).sampleLibraryId, libraryKey);
    EXPECT_EQ (database.getSampleLibrary (libraryKey).name, "Vintage Keys");

    // A product id the table lacks creates its product row; a folder holding a folder named
    // "VQLibraryInfo.xml" is no library.
    const auto sub = folder ("Loose/Sub");
    ASSERT_TRUE (sub.getChildFile ("VQLibraryInfo.xml").createDirectory()) << "a folder of that name: no library";
    // Here the product id goes in filled, whereas above it went in empty and came back from the
    // description. The variable serves both directions.
    juce::String n2, p2 = "33";
    int k2 = -1;
    database.addOrUpdatePresetFile (VQTestFolders::write (sub.getChildFile ("a.vqpreset")), "a", n2, k2, p2);
    EXPECT_EQ (k2, -1);
    const auto product = database.getProductByProductId (33);
    // The id is the key of the row in this table, while productId is the number that came in as
    // "33". They need not be equal.
    EXPECT_GE (product.id, 0);
    EXPECT_EQ (product.productId, 33);
}

TEST_F (VQDatabaseTest, removalAndRelocationMatchTheFolderNotItsNamesakes)
{
    const auto piano = folder ("Piano");
    const auto piano2 = folder ("Piano 2");
    const auto inside = folder ("Piano/Grand.vqbundle");
    // In an SQL LIKE pattern "_" matches any single character, so "Pi_no" followed by a wildcard
    // would also match "Piano 2". This name exposes a search that does not escape it.
    const auto underscore = folder ("Pi_no");
    juce::String n, p;
    const auto kPiano = database.addOrUpdateSampleLibraryRecord ("Piano", juce::URL (piano), {}, {}, {}, {});
    const auto kPiano2 = database.addOrUpdateSampleLibraryRecord ("Piano 2", juce::URL (piano2), {}, {}, {}, {});
    const auto kInside = database.addOrUpdateSampleLibraryRecord ("Grand", juce::URL (inside), {}, {}, {}, {});
    const auto kUnderscore = database.addOrUpdateSampleLibraryRecord ("Pi_no", juce::URL (underscore), {}, {}, {}, {});

    // Relocation: "Piano" -> "Keys" moves Piano and what is inside it, not "Piano 2".
    const auto keys = libraries.getChildFile ("Keys");
    // The test never creates "Keys", so the target folder does not have to exist beforehand.
    EXPECT_TRUE (database.relocateSampleLibraries (piano, keys));
    // The false argument leaves query parameters out of the text, so only the address is compared.
    EXPECT_EQ (database.getSampleLibrary (kPiano).fileUrl.toString (false), juce::URL (keys).toString (false));
    // The part below the moved folder is kept: "Piano/Grand.vqbundle" becomes
    // "Keys/Grand.vqbundle".
    EXPECT_EQ (database.getSampleLibrary (kInside).fileUrl.toString (false),
               juce::URL (keys.getChildFile ("Grand.vqbundle")).toString (false));
    EXPECT_EQ (database.getSampleLibrary (kPiano2).fileUrl.toString (false), juce::URL (piano2).toString (false));

    // "_" is no wildcard: relocating "Pi_no" moves only that one.
    EXPECT_TRUE (database.relocateSampleLibraries (libraries.getChildFile ("Pi_no"), libraries.getChildFile ("Pino")));
    EXPECT_EQ (database.getSampleLibrary (kUnderscore).fileUrl.toString (false),
               juce::URL (libraries.getChildFile ("Pino")).toString (false));
    EXPECT_EQ (database.getSampleLibrary (kPiano2).fileUrl.toString (false), juce::URL (piano2).toString (false));

    // Removal of "Keys" (formerly Piano) removes it and its inside, not "Piano 2".
    EXPECT_TRUE (database.removeSampleLibrariesUnder (keys));
    // Listeners get one call per removed row, not one per folder. Two of the four rows remain.
    EXPECT_EQ (recorder.librariesRemoved.size(), 2);
    EXPECT_TRUE (recorder.librariesRemoved.contains (kPiano));
    EXPECT_TRUE (recorder.librariesRemoved.contains (kInside));
    EXPECT_EQ (database.getAllSampleLibraries().size(), 2u);

    // And removing "Piano 2" does not touch a "Piano 20".
    const auto k20 =
        database.addOrUpdateSampleLibraryRecord ("Piano 20", juce::URL (folder ("Piano 20")), {}, {}, {}, {});
    // "Piano 2" is also the beginning of "Piano 20", so the match has to end at a folder boundary
    // and not merely compare leading characters.
    EXPECT_TRUE (database.removeSampleLibrariesUnder (piano2));
    EXPECT_EQ (database.getSampleLibrary (k20).sampleLibraryId, k20);
    EXPECT_EQ (database.getSampleLibrary (kPiano2).sampleLibraryId, -1);
}

TEST_F (VQDatabaseTest, librariesAreFoundByProductTextAndListedByName)
{
    // Inserted out of order and in mixed case, so that neither insertion order nor plain byte
    // order gives the expected list.
    database.addOrUpdateSampleLibraryRecord ("beta", juce::URL ("file:///l/b_x"), "4", {}, {}, {});
    database.addOrUpdateSampleLibraryRecord ("Alpha", juce::URL ("file:///l/a"), "4", {}, {}, {});
    database.addOrUpdateSampleLibraryRecord ("Gamma", juce::URL ("file:///l/bYx"), "5", {}, {}, {});
    const auto all = database.getAllSampleLibraries();
    ASSERT_EQ (all.size(), 3u);
    EXPECT_EQ (all[0].name, "Alpha");
    // Sorting by byte value would put "Gamma" here, since capitals come before small letters.
    // Getting "beta" shows that case is ignored.
    EXPECT_EQ (all[1].name, "beta");
    EXPECT_EQ (database.getSampleLibrariesForProduct ("4").size(), 2u);
    // "b_x" finds both "b_x" and "bYx" here, unlike relocation, which takes the underscore
    // literally.
    EXPECT_EQ (database.findSampleLibrariesContaining ("b_x").size(), 2u)
        << "a search pattern: _ matches any character";
}

TEST_F (VQDatabaseTest, temporaryFoldersKeepOneRowEachOldestFirst)
{
    EXPECT_TRUE (database.addOrUpdateTempDirectory ("/tmp/a"));
    const auto first = database.getTempDirectoryByPath ("/tmp/a").createdAt;
    // Creation times have millisecond resolution. Without this wait two rows could get the same
    // time, and the order checked below would be left to chance.
    const auto nextMillisecond = [] (juce::int64 after)
    {
        while (juce::Time::currentTimeMillis() <= after)
            std::this_thread::yield();
    };
    nextMillisecond (first);
    EXPECT_TRUE (database.addOrUpdateTempDirectory ("/tmp/b"));
    nextMillisecond (database.getTempDirectoryByPath ("/tmp/b").createdAt);
    // Adding a known path again renews its time and makes no second row, which moves "/tmp/a"
    // behind "/tmp/b".
    EXPECT_TRUE (database.addOrUpdateTempDirectory ("/tmp/a"));
    const auto rows = database.getTempDirectories();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].path, "/tmp/b");
    EXPECT_EQ (rows[1].path, "/tmp/a");
    EXPECT_GT (rows[1].createdAt, first);
    EXPECT_TRUE (database.removeTempDirectory (rows[0].tempDirectoryId));
    EXPECT_EQ (database.getTempDirectories().size(), 1u);
}

TEST_F (VQDatabaseTest, productsMergeOnlyTheGivenFields)
{
    // A negative product id is refused with -1, and no row is written.
    EXPECT_EQ (database.addOrUpdateProduct (-5, "x"), -1);
    EXPECT_TRUE (database.getAllProducts().empty());

    // The return value is the product id that was passed in, not the key of the new row.
    EXPECT_EQ (database.addOrUpdateProduct (10, "Brass", juce::URL ("https://x/c.png"), VersionNumber ("1.2"), {},
                                            "short", "long", 19.5f, "Pub", 3, 1700000000000, juce::URL ("https://x/p")),
               10);
    // Empty arguments mean "leave as it is": only the downloaded version changes, and the name,
    // the latest version and the price of 19.5 survive.
    EXPECT_EQ (database.addOrUpdateProduct (10, {}, {}, {}, VersionNumber ("1.1")), 10);
    auto row = database.getProductByProductId (10);
    EXPECT_EQ (row.name, "Brass");
    EXPECT_EQ (row.downloadedVersion.toString(), "1.1.0");
    EXPECT_EQ (row.latestVersion.toString(), "1.2.0");
    EXPECT_FLOAT_EQ (row.price, 19.5f);
    EXPECT_EQ (row.publisherId, 3);
    EXPECT_EQ (row.releaseDate, 1700000000000);
    EXPECT_EQ (row.onlineUrl.toString (false), "https://x/p");

    // Zero is a price in its own right and must replace 19.5, so an omitted price has to stay
    // distinguishable from 0.
    database.addOrUpdateProduct (10, {}, {}, {}, {}, {}, {}, 0.0f);
    EXPECT_FLOAT_EQ (database.getProductByProductId (10).price, 0.0f);

    database.addOrUpdateProduct (11, "aardvark");
    database.addOrUpdateProduct (12, "Cello");
    const auto all = database.getAllProducts();
    ASSERT_EQ (all.size(), 3u);
    // Names sort without regard to case here too; by byte value "Brass" would come first.
    EXPECT_EQ (all[0].name, "aardvark");
    EXPECT_EQ (all[1].name, "Brass");

    // Removal goes by product id, the same number that was used to add the product.
    EXPECT_TRUE (database.removeProduct (11));
    EXPECT_EQ (database.getProductByProductId (11).id, -1);
    EXPECT_EQ (database.getAllProducts().size(), 2u);
    // Compared as a count because the log is shared and may already hold such lines from other
    // lookups, for example of a missing library.
    const auto notFoundLines = VQLogLinesContaining ("Not found").size();
    EXPECT_EQ (database.getProductByProductId (4444).id, -1);
    EXPECT_EQ (VQLogLinesContaining ("Not found").size(), notFoundLines) << "an unknown product is not logged";
}

TEST_F (VQDatabaseTest, anInsertOnAWorkerThreadNotifiesLaterOnTheMessageThread)
{
    // The start value -2 is neither a valid key nor the failure value -1, so a result of 0 or more
    // can only come from the worker.
    std::atomic<int> key{ -2 };
    std::thread worker ([&] { key = database.addOrUpdatePreset ("W", juce::URL ("file:///w.vqpreset"), -1, {}, {}); });
    worker.join();
    ASSERT_GE (key.load(), 0);
    // The worker has finished, but this thread has not run its message loop yet, so the
    // notification must still be waiting. Running the loop below delivers it.
    EXPECT_TRUE (recorder.added.isEmpty()) << "posted, not called on the worker";
    EXPECT_TRUE (VQRunMessageLoopUntil ([&] { return recorder.added.size() == 1; }));
    EXPECT_EQ (recorder.added[0], key.load());
}

TEST_F (VQDatabaseTest, aWriteWaitsForAnotherConnectionsLockAndLandsAfterIt)
{
    const auto key = database.addOrUpdatePreset ("P", juce::URL ("file:///p.vqpreset"), -1, {}, {});

    // Another instance holds the file exclusively for two seconds.
    sqlite3* other = nullptr;
    // A plain SQLite connection plays the other instance, because it can take and hold a lock
    // independently of the database under test.
    ASSERT_EQ (sqlite3_open (file.getFullPathName().toRawUTF8(), &other), SQLITE_OK);
    ASSERT_EQ (sqlite3_exec (other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::atomic<bool> releasing{ false };
    std::thread holder (
        [&]
        {
            juce::Thread::sleep (2000);
            // Set before the commit on purpose. Set after it, the toggle could finish in the gap
            // and read false although it had waited correctly.
            releasing = true;
            sqlite3_exec (other, "COMMIT", nullptr, nullptr, nullptr);
        });

    const auto toggled = database.togglePresetFavorite (key);
    // Read before the join: once the holder has finished, the flag is true whatever the toggle
    // did.
    const bool landedAfterRelease = releasing.load();
    // The holder still uses the other connection, so it has to finish before that connection is
    // closed.
    holder.join();
    sqlite3_close (other);

    EXPECT_TRUE (toggled.isFavorite);
    EXPECT_TRUE (landedAfterRelease) << "the toggle waited for the lock instead of failing";
    EXPECT_TRUE (database.getPreset (key).isFavorite);
}

TEST_F (VQDatabaseTest, aLockHeldBeyondTheTimeOutIsALoggedError)
{
    // A second VQDatabase on the fixture's file, with its time-out set to 200 so that the lock
    // outlasts it without a long test.
    VQDatabase impatient ({}, VQDatabase::Options{ file, 200 });
    const auto key = impatient.addOrUpdatePreset ("P", juce::URL ("file:///q.vqpreset"), -1, {}, {});

    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open (file.getFullPathName().toRawUTF8(), &other), SQLITE_OK);
    // No other thread releases this lock. It is held until the toggle below has given up, so the
    // outcome does not depend on timing.
    ASSERT_EQ (sqlite3_exec (other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto before = VQLogLinesContaining ("SQLite error: database is locked").size();
    // A toggle that runs into the time-out returns the empty record, just as it does for a missing
    // row; only the log tells the two apart.
    EXPECT_EQ (impatient.togglePresetFavorite (key).presetId, -1);
    // The lock is released before the preset is read again, so that the read cannot fail for the
    // same reason as the toggle.
    sqlite3_exec (other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close (other);
    EXPECT_GT (VQLogLinesContaining ("SQLite error: database is locked").size(), before);
    // The failed toggle must not be applied later, once the file is free again.
    EXPECT_FALSE (impatient.getPreset (key).isFavorite);
}
