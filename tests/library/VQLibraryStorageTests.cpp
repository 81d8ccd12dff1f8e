// The file "SampleLibrary.db" as SQLite itself sees it: tables, columns, constraints, defaults,
// UNIQUE refusal, and the migration of a file written by an older schema.
#include <gtest/gtest.h>

#include "library/VQDatabase.h"
#include "library/VQLibraryStorage.h"
#include "support/VQTestFolders.h"

#include <sqlite3.h>

#include <thread>

namespace
{
// A raw SQLite connection, independent of the code under test.
struct RawDb
{
    // Opening creates the file if it is missing, which the migration test uses to build its old
    // database. EXPECT is used because the fatal ASSERT macros cannot be used in a constructor.
    explicit RawDb (const juce::File& file)
    {
        EXPECT_EQ (sqlite3_open (file.getFullPathName().toRawUTF8(), &db), SQLITE_OK);
    }
    // Closing fails while a statement is still unfinalised, so rows must finalise its statement
    // before it returns.
    ~RawDb() { sqlite3_close (db); }

    // Hands back SQLite's own result code, so that a test can demand a particular refusal such as
    // SQLITE_CONSTRAINT. The text may hold several statements; the first that fails ends the run.
    int exec (const juce::String& sql)
    {
        char* error = nullptr;
        const auto rc = sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, &error);
        // The message is copied before SQLite's buffer is freed, and a success resets it to empty,
        // so lastError describes the latest call.
        lastError = error != nullptr ? juce::String (error) : juce::String();
        sqlite3_free (error);
        return rc;
    }

    // The rows of a query, each as its columns joined by "|".
    juce::StringArray rows (const juce::String& sql)
    {
        juce::StringArray result;
        sqlite3_stmt* statement = nullptr;
        // If the SQL does not compile, the statement stays null, stepping it yields no row, and
        // the caller gets an empty list along with the recorded failure.
        EXPECT_EQ (sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg (db);
        while (sqlite3_step (statement) == SQLITE_ROW)
        {
            juce::StringArray columns;
            for (int i = 0; i < sqlite3_column_count (statement); ++i)
            {
                const auto* text = sqlite3_column_text (statement, i);
                // A null column is written as the word NULL so that it can be told apart from an
                // empty text.
                columns.add (text == nullptr ? "NULL" : juce::String::fromUTF8 ((const char*) text));
            }
            result.add (columns.joinIntoString ("|"));
        }
        sqlite3_finalize (statement);
        return result;
    }

    // Owned by this object and closed in the destructor, which is why the tests put a RawDb in its
    // own block when the file must be released.
    sqlite3* db = nullptr;
    juce::String lastError;
};

// Holds only the path; the file comes into being when a test opens or writes it. Since folders is
// declared first, it is ready when the path is built.
struct VQLibraryStorageTest : ::testing::Test
{
    VQTestFolders folders;
    juce::File file = folders.root.getChildFile ("SampleLibrary.db");
};
} // namespace

TEST_F (VQLibraryStorageTest, createsExactlyTheSevenTablesOfTheSchema)
{
    {
        // The inner block closes the database before the raw connection looks at the file, so what
        // is checked is what was left on disk.
        VQDatabase database ({}, file);
        ASSERT_TRUE (database.isOpen());
    }

    RawDb raw (file);
    // Ordering by rowid gives the order of creation, so that order is checked as well as the
    // names. SQLite adds sqlite_sequence by itself for AUTOINCREMENT keys, hence the exception.
    EXPECT_EQ (
        raw.rows ("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY rowid"),
        juce::StringArray ({ "schema_version", "sample_libraries", "presets", "products", "temp_directories",
                             "search_index", "settings" }));
    // The UNIQUE product number makes SQLite create an index of its own, named sqlite_autoindex_
    // and so on. It is left out of the count; an explicit index, trigger or view would make the
    // result differ from 0.
    EXPECT_EQ (raw.rows ("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view') "
                         "OR (type = 'index' AND name NOT LIKE 'sqlite_autoindex_%')"),
               juce::StringArray ({ "0" }));

    // SQLite keeps the text of CREATE TABLE as it was given, so a change in column order, quoting
    // or default fails these comparisons even where the table would behave the same.
    EXPECT_EQ (raw.rows ("SELECT sql FROM sqlite_master WHERE name = 'sample_libraries'")[0],
               "CREATE TABLE \"sample_libraries\" (\"sample_library_id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
               "\"name\" TEXT NOT NULL, \"file_url\" TEXT NOT NULL, \"product_id\" TEXT NOT NULL, "
               "\"cover_art_url\" TEXT NOT NULL, \"apple_bookmark\" TEXT NOT NULL, "
               "\"is_favorite\" INTEGER DEFAULT (0) NOT NULL, \"version\" TEXT NOT NULL)");
    EXPECT_EQ (
        raw.rows ("SELECT sql FROM sqlite_master WHERE name = 'presets'")[0],
        "CREATE TABLE \"presets\" (\"preset_id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
        "\"sample_library_id\" INTEGER DEFAULT (-1) NOT NULL, \"name\" TEXT NOT NULL, \"file_url\" TEXT NOT NULL, "
        "\"product_id\" TEXT NOT NULL, \"cover_art_url\" TEXT NOT NULL, \"apple_bookmark\" TEXT NOT NULL, "
        "\"is_favorite\" INTEGER DEFAULT (0) NOT NULL)");
    // The only table with a UNIQUE column: "id" is the row key, while "product_id" is the separate
    // product number that may occur once.
    EXPECT_EQ (
        raw.rows ("SELECT sql FROM sqlite_master WHERE name = 'products'")[0],
        "CREATE TABLE \"products\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
        "\"product_id\" INTEGER UNIQUE NOT NULL, \"name\" TEXT NOT NULL, \"short_description\" TEXT NOT NULL, "
        "\"long_description\" TEXT NOT NULL, \"cover_art_url\" TEXT NOT NULL, \"price\" REAL NOT NULL, "
        "\"publisher_name\" TEXT NOT NULL, \"publisher_id\" INTEGER NOT NULL, \"release_date\" INTEGER NOT NULL, "
        "\"online_url\" TEXT NOT NULL, \"latest_version\" TEXT NOT NULL, \"downloaded_version\" TEXT NOT NULL)");
    EXPECT_EQ (raw.rows ("SELECT sql FROM sqlite_master WHERE name = 'search_index'")[0],
               "CREATE TABLE \"search_index\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
               "\"search_index\" INTEGER DEFAULT (0) NOT NULL, \"path\" TEXT NOT NULL, \"name\" TEXT NOT NULL, "
               "\"is_preset\" INTEGER DEFAULT (0) NOT NULL)");
    EXPECT_EQ (raw.rows ("SELECT sql FROM sqlite_master WHERE name = 'temp_directories'")[0],
               "CREATE TABLE \"temp_directories\" (\"temp_directory_id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
               "\"path\" TEXT NOT NULL, \"created_at\" INTEGER NOT NULL)");
    EXPECT_EQ (raw.rows ("SELECT sql FROM sqlite_master WHERE name = 'settings'")[0],
               "CREATE TABLE \"settings\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"name\" TEXT NOT NULL, "
               "\"value\" TEXT NOT NULL)");
    EXPECT_EQ (raw.rows ("SELECT sql FROM sqlite_master WHERE name = 'schema_version'")[0],
               "CREATE TABLE \"schema_version\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
               "\"version\" INTEGER NOT NULL)");

    // Every column NOT NULL, as SQLite reports it.
    for (const auto& table : VQLibraryStorage::tableNames())
        EXPECT_EQ (
            raw.rows ("SELECT count(*) FROM pragma_table_info('" + juce::String (table) + "') WHERE \"notnull\" = 0"),
            juce::StringArray ({ "0" }))
            << table;
}

TEST_F (VQLibraryStorageTest, defaultsApplyAndTheProductNumberIsUnique)
{
    {
        VQDatabase database ({}, file);
        // The call returns the product number it was given, not the row key, which is 1 for the
        // first row of a new file.
        EXPECT_EQ (database.addOrUpdateProduct (7, "Strings"), 7);
    }

    RawDb raw (file);
    // The library number and the favourite flag are left out on purpose, so that their defaults
    // have to fill in. The columns without a default must be supplied, and "0." is how an empty
    // memory block is written.
    ASSERT_EQ (raw.exec ("INSERT INTO presets (name, file_url, product_id, cover_art_url, apple_bookmark) "
                         "VALUES ('p', 'file:///p.vqpreset', '', '', '0.')"),
               SQLITE_OK);
    EXPECT_EQ (raw.rows ("SELECT sample_library_id, is_favorite FROM presets"), juce::StringArray ({ "-1|0" }));
    ASSERT_EQ (raw.exec ("INSERT INTO search_index (path, name) VALUES ('/a', 'a')"), SQLITE_OK);
    EXPECT_EQ (raw.rows ("SELECT search_index, is_preset FROM search_index"), juce::StringArray ({ "0|0" }));

    // Number 7 was stored above and the remaining required columns are filled, so the UNIQUE rule
    // is the one left to refuse the row.
    EXPECT_EQ (
        raw.exec ("INSERT INTO products (product_id, name, short_description, long_description, cover_art_url, "
                  "price, publisher_name, publisher_id, release_date, online_url, latest_version, downloaded_version) "
                  "VALUES (7, 'x', '', '', '', 0, '', -1, 0, '', '0.0.0', '0.0.0')"),
        SQLITE_CONSTRAINT);
    EXPECT_TRUE (raw.lastError.contains ("UNIQUE")) << raw.lastError;
    EXPECT_EQ (raw.exec ("INSERT INTO presets (name) VALUES ('no url')"), SQLITE_CONSTRAINT) << "NOT NULL";

    // The database object reports the same refusal as a storage error.
    VQDatabase database ({}, file);
    // Only the product number is set; the row already in the file makes the insert fail, and the
    // storage passes this on as an exception.
    VQDatabaseProduct duplicate;
    duplicate.productId = 7;
    auto storage = makeSampleLibraryStorage (file);
    storage->open (1000);
    EXPECT_THROW (storage->insert (duplicate), SQLite::Exception);
}

TEST_F (VQLibraryStorageTest, fieldsRoundTripThroughTheirColumnAdaptors)
{
    {
        VQDatabase database ({}, file);
        // The URL carries a query and a fragment, and the version has two parts, to show what is
        // normalised on the way into the table. The empty argument is the bookmark.
        ASSERT_GE (database.addOrUpdateSampleLibraryRecord ("Lib", juce::URL ("file:///libs/A.vqbundle?x=1#top"), "12",
                                                            {}, juce::URL ("file:///libs/A.vqbundle/cover.png"),
                                                            VersionNumber ("2.1")),
                   0);
        juce::MemoryBlock bookmark ("\x01\x02\x03", 3);
        ASSERT_GE (database.addOrUpdatePreset ("P", juce::URL ("file:///libs/p.vqpreset"), -1, {}, bookmark), 0);
    }

    RawDb raw (file);
    // "?x=1#top" is gone from the URL, "2.1" has become "2.1.0", and the empty bookmark is stored
    // as "0.", its size and a dot without data.
    EXPECT_EQ (raw.rows ("SELECT file_url, version, apple_bookmark, is_favorite FROM sample_libraries"),
               juce::StringArray ({ "file:///libs/A.vqbundle|2.1.0|0.|0" }));
    // A preset that belongs to no library has the number -1. Its bookmark text starts with the
    // size, "3.", followed by the encoded bytes.
    EXPECT_EQ (raw.rows ("SELECT sample_library_id, apple_bookmark FROM presets"),
               juce::StringArray ({ "-1|" + juce::MemoryBlock ("\x01\x02\x03", 3).toBase64Encoding() }));
    // Puts in a value that the program's own version text would not produce: an empty text must be
    // read as 0.0.0 and not fail.
    ASSERT_EQ (raw.exec ("UPDATE sample_libraries SET version = ''"), SQLITE_OK);

    VQDatabase database ({}, file);
    const auto library = database.getAllSampleLibraries().at (0);
    EXPECT_EQ (library.version, VersionNumber (0, 0, 0));
    EXPECT_EQ (library.appleBookmark.getSize(), 0u);
    EXPECT_EQ (library.productId, "12");
    const auto preset = database.getAllPresets().at (0);
    EXPECT_EQ (preset.appleBookmark, juce::MemoryBlock ("\x01\x02\x03", 3));
}

TEST_F (VQLibraryStorageTest, anOlderSchemaIsMigratedWithEveryRowAndFavourite)
{
    {
        // A file of an older program: presets without cover art and bookmark, a products table
        // with a column since dropped, temp folders with a NULL in them, an index and settings.
        RawDb raw (file);
        // The keys have gaps, 3 and 8, so that renumbering during the migration would be noticed.
        // The temp folder's creation time is NULL although the new column forbids it, so the row
        // survives only if a value is put in its place. The index row carries number 2, matching
        // the current_index setting. The sample_libraries and schema_version tables do not exist
        // at all.
        ASSERT_EQ (raw.exec (R"(
            CREATE TABLE "presets" ("preset_id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "sample_library_id" INTEGER NOT NULL,
                                    "name" TEXT NOT NULL, "file_url" TEXT NOT NULL, "product_id" TEXT NOT NULL,
                                    "is_favorite" INTEGER NOT NULL);
            INSERT INTO presets VALUES (3, 1, 'Grand', 'file:///l/Grand.vqpreset', '', 1);
            INSERT INTO presets VALUES (8, 1, 'Upright', 'file:///l/Upright.vqpreset', '', 0);
            CREATE TABLE "products" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "product_id" INTEGER NOT NULL,
                                     "name" TEXT NOT NULL, "legacy" TEXT);
            INSERT INTO products VALUES (5, 42, 'Strings', 'old');
            CREATE TABLE "temp_directories" ("temp_directory_id" INTEGER PRIMARY KEY AUTOINCREMENT, "path" TEXT, "created_at" INTEGER);
            INSERT INTO temp_directories VALUES (2, '/tmp/x', NULL);
            CREATE TABLE "search_index" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "search_index" INTEGER NOT NULL,
                                         "path" TEXT NOT NULL, "name" TEXT NOT NULL, "is_preset" INTEGER NOT NULL);
            INSERT INTO search_index VALUES (1, 2, '/l/Grand.vqpreset', 'Grand', 2);
            CREATE TABLE "settings" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "name" TEXT NOT NULL, "value" TEXT NOT NULL);
            INSERT INTO settings VALUES (1, 'current_index', '2');
        )"),
                   SQLITE_OK)
            << raw.lastError;
    }

    // Opening the file is what migrates it; no separate call is needed. The old connection was
    // closed at the end of the block above.
    VQDatabase database ({}, file);
    ASSERT_TRUE (database.isOpen());

    const auto presets = database.getAllPresets();
    // Fatal on purpose, as the lines below index both elements.
    ASSERT_EQ (presets.size(), 2u);
    EXPECT_EQ (presets[0].presetId, 3);
    EXPECT_EQ (presets[0].name, "Grand");
    EXPECT_TRUE (presets[0].isFavorite);
    EXPECT_EQ (presets[1].presetId, 8);
    EXPECT_FALSE (presets[1].isFavorite);
    EXPECT_EQ (database.getFavoritePresets().size(), 1u);

    // The lookup uses the product number 42, while the row key 5 has to come through the migration
    // unchanged.
    const auto product = database.getProductByProductId (42);
    EXPECT_EQ (product.id, 5) << "the key stays";
    EXPECT_EQ (product.name, "Strings");
    EXPECT_EQ (database.getTempDirectoryByPath ("/tmp/x").tempDirectoryId, 2);
    // The setting and the index row both had number 2, so after the migration the search for "Gr"
    // below "/l" still finds Grand.
    EXPECT_EQ (database.getCurrentIndex(), 2);
    EXPECT_EQ (database.searchIndex ("Gr", VQDatabaseSearchIndexFile::preset, "/l").size(), 1u);

    // New keys continue after the old ones; the new schema is in place.
    EXPECT_EQ (database.addOrUpdatePreset ("New", juce::URL ("file:///l/New.vqpreset"), -1, {}, {}), 9);
    RawDb raw (file);
    EXPECT_EQ (raw.rows ("SELECT count(*) FROM pragma_table_info('products') WHERE name = 'legacy'"),
               juce::StringArray ({ "0" }));
    // The old table had no UNIQUE rule, so a second row with 42 would have been accepted there.
    EXPECT_EQ (
        raw.exec ("INSERT INTO products (product_id, name, short_description, long_description, cover_art_url, "
                  "price, publisher_name, publisher_id, release_date, online_url, latest_version, downloaded_version) "
                  "VALUES (42, 'x', '', '', '', 0, '', -1, 0, '', '0.0.0', '0.0.0')"),
        SQLITE_CONSTRAINT)
        << "the migrated products table has its UNIQUE constraint";
}

TEST_F (VQLibraryStorageTest, aFileInSyncIsLeftAlone)
{
    {
        VQDatabase database ({}, file);
        database.addOrUpdatePreset ("P", juce::URL ("file:///p.vqpreset"), -1, {}, {});
    }
    auto storage = makeSampleLibraryStorage (file);
    storage->open (1000);
    // Syncing returns a result for each table. A difference between the schema in the code and the
    // one on disk would show here as another result, and the table would be altered again at each
    // start.
    for (const auto& [table, result] : storage->syncSchema())
        EXPECT_EQ (result, VQSchemaSyncResult::alreadyInSync) << table;
}

TEST_F (VQLibraryStorageTest, aFileThatIsNoDatabaseIsLoggedAndTheProgramGoesOn)
{
    // SQLite recognises a database by the first bytes of the file, so plain text is refused once
    // the content is read.
    file.replaceWithText ("this is not an SQLite file, not even close; it goes on for a while to fill a header");
    VQDatabase database ({}, file);
    EXPECT_FALSE (database.isOpen());
    EXPECT_FALSE (VQLogLinesContaining ("Unable to open the library database").isEmpty());

    // With no open database the calls still return: -1 for a key or product number, an empty list
    // or path for a query, and 1 for the current index. Callers can thus go on without testing
    // isOpen first.
    EXPECT_EQ (database.addOrUpdatePreset ("P", juce::URL ("file:///p.vqpreset"), -1, {}, {}), -1);
    EXPECT_EQ (database.getPreset (1).presetId, -1);
    EXPECT_TRUE (database.getAllSampleLibraries().empty());
    EXPECT_EQ (database.addOrUpdateProduct (3, "x"), -1);
    EXPECT_EQ (database.getCurrentIndex(), 1);
    EXPECT_TRUE (database.getNextPresetPath ("/a").isEmpty());
    // Nothing is compared here; the step passes if the call returns without throwing.
    database.rebuildSearchIndex (folders.root);

    // A failed add is logged and leaves the search-index lock free for another thread.
    EXPECT_FALSE (database.replaceSearchIndexEntry ("/a", "/b", "b", VQDatabaseSearchIndexFile::folder));
    EXPECT_FALSE (VQLogLinesContaining ("The database class was unable to add preset to the search index.").isEmpty());
    bool lockWasFree = false;
    // The attempt must come from another thread: a re-entrant lock such as juce::CriticalSection
    // would let the thread that already holds it in again, and a lock left held would go
    // unnoticed.
    std::thread other (
        [&]
        {
            // The thread that enters the lock must also leave it, so both happen inside the
            // lambda.
            lockWasFree = database.getSearchIndexLock().tryEnter();
            if (lockWasFree)
                database.getSearchIndexLock().exit();
        });
    // Joining comes before the flag is read, since the thread writes it through a reference to a
    // local variable.
    other.join();
    EXPECT_TRUE (lockWasFree);

    // A folder that cannot exist (its parent is a file) fails the same way.
    VQDatabase unreachable ({}, file.getChildFile ("below a file.db"));
    EXPECT_FALSE (unreachable.isOpen());
}
