/*
 * Describes seven tables as lists of columns, where a column pairs its SQL text with two functions
 * that move one field between a row object and SQLite. The same lists produce the CREATE TABLE
 * text, drive the comparison with what the file holds, and serve the generic row statements of the
 * class. Opening connects first and then synchronises the schema, taking the tables one by one
 * through create, keep or rebuild inside a single transaction. Row statements come from a cache
 * keyed by SQL text, which is tied to the current connection and is emptied before the connection
 * or the schema changes.
 */
#include "library/VQLibraryStorage.h"

#include <set>

namespace
{
//==============================================================================
// Column adaptors: how a field type becomes a bound value and is read back.
template <typename Field> struct Adaptor;

template <> struct Adaptor<int>
{
    static void bind (SQLite::Statement& s, int i, int v) { s.bind (i, v); }
    static int read (const SQLite::Column& c) { return c.getInt(); }
};

template <> struct Adaptor<juce::int64>
{
    // The cast picks SQLite's 64-bit overload: juce::int64 and int64_t can be different built-in
    // types of the same size, which would make the call ambiguous.
    static void bind (SQLite::Statement& s, int i, juce::int64 v) { s.bind (i, (int64_t) v); }
    static juce::int64 read (const SQLite::Column& c) { return (juce::int64) c.getInt64(); }
};

template <> struct Adaptor<bool>
{
    // Stored as 0 or 1; on reading, any value other than 0 counts as true.
    static void bind (SQLite::Statement& s, int i, bool v) { s.bind (i, v ? 1 : 0); }
    static bool read (const SQLite::Column& c) { return c.getInt64() != 0; }
};

template <> struct Adaptor<float>
{
    // Widening to double is exact, so narrowing the stored value on reading gives the same float
    // back.
    static void bind (SQLite::Statement& s, int i, float v) { s.bind (i, (double) v); }
    static float read (const SQLite::Column& c) { return (float) c.getDouble(); }
};

juce::String readText (const SQLite::Column& c)
{
    // The text is fetched before its length because getText may convert the stored value to UTF-8,
    // and getBytes then counts the bytes of that result. NULL arrives as an empty text of 0 bytes
    // and so reads as an empty string.
    const auto* text = c.getText();
    return juce::String::fromUTF8 (text, c.getBytes());
}

template <> struct Adaptor<juce::String>
{
    // The bound text is UTF-8. This overload of bind makes SQLite copy it, so the temporary string
    // may end before the statement runs.
    static void bind (SQLite::Statement& s, int i, const juce::String& v) { s.bind (i, v.toStdString()); }
    static juce::String read (const SQLite::Column& c) { return readText (c); }
};

// The address text without parameters or anchor; read back through the URL constructor, which
// splits them off again.
template <> struct Adaptor<juce::URL>
{
    static void bind (SQLite::Statement& s, int i, const juce::URL& v) { s.bind (i, v.toString (false).toStdString()); }
    static juce::URL read (const SQLite::Column& c) { return juce::URL (readText (c)); }
};

template <> struct Adaptor<VersionNumber>
{
    static void bind (SQLite::Statement& s, int i, const VersionNumber& v) { s.bind (i, v.toString().toStdString()); }
    static VersionNumber read (const SQLite::Column& c) { return VersionNumber (readText (c)); }
};

// The framework's base-64 text of a memory block ("<byte count>.<encoded bytes>").
template <> struct Adaptor<juce::MemoryBlock>
{
    static void bind (SQLite::Statement& s, int i, const juce::MemoryBlock& v)
    {
        s.bind (i, v.toBase64Encoding().toStdString());
    }
    static juce::MemoryBlock read (const SQLite::Column& c)
    {
        juce::MemoryBlock block;
        // Text that does not decode yields an empty block instead of an exception, so one
        // unreadable cell does not stop a whole select.
        if (! block.fromBase64Encoding (readText (c)))
            block.reset();
        return block;
    }
};

// Bits that may be combined; column tests them separately, and plain sets none.
enum Flags
{
    plain = 0,
    key = 1,
    unique = 2
};

// Declared without a body because it appears only inside decltype: it splits a member pointer type
// into its class, while fieldTypeOf gives the type of the member.
template <typename Row, typename Field> Row rowTypeOf (Field Row::*);
template <typename Row, typename Field> Field fieldTypeOf (Field Row::*);

// The member pointer is a template argument, not a function argument, so the two lambdas capture
// nothing and convert to the plain function pointers that VQColumn holds. The field's type selects
// the Adaptor; a type without a specialisation does not compile.
template <auto Member>
auto column (const char* name, const char* type, int flags = plain, const char* defaultValue = nullptr)
{
    using Row = decltype (rowTypeOf (Member));
    using Field = decltype (fieldTypeOf (Member));
    // The values follow the member order of VQColumn. The three texts are kept as bare pointers,
    // so callers must pass string literals or something else that outlives the table.
    return VQColumn<Row>{ name,
                          type,
                          (flags & key) != 0,
                          (flags & unique) != 0,
                          defaultValue,
                          [] (SQLite::Statement& s, int i, const Row& row)
                          { Adaptor<Field>::bind (s, i, row.*Member); },
                          [] (const SQLite::Column& c, Row& row) { row.*Member = Adaptor<Field>::read (c); } };
}

// Makes the name an SQL identifier even where it matches a keyword. A double quote inside the name
// is not doubled, so names must not contain one.
std::string quoted (const std::string& name)
{
    return "\"" + name + "\"";
}

// The table name is passed separately because a rebuild creates the same columns under a temporary
// name. For settings the result is CREATE TABLE "settings" ("id" INTEGER PRIMARY KEY AUTOINCREMENT
// NOT NULL, "name" TEXT NOT NULL, "value" TEXT NOT NULL).
template <typename Row> std::string createTableSql (const VQTable<Row>& table, const std::string& tableName)
{
    std::string sql = "CREATE TABLE " + quoted (tableName) + " (";
    for (size_t i = 0; i < table.columns.size(); ++i)
    {
        const auto& c = table.columns[i];
        sql += (i > 0 ? ", " : "") + quoted (c.name) + " " + c.type;
        // SQLite accepts AUTOINCREMENT only on a primary key declared INTEGER, so a key column
        // must have exactly that type.
        if (c.primaryKey)
            sql += " PRIMARY KEY AUTOINCREMENT";
        if (c.unique)
            sql += " UNIQUE";
        if (c.defaultValue != nullptr)
            sql += " DEFAULT (" + std::string (c.defaultValue) + ")";
        sql += " NOT NULL";
    }
    return sql + ")";
}

// "(0)", " ( -1 ) " and "-1" compare equal.
juce::String normalisedDefault (juce::String text)
{
    text = text.trim();
    // Peels one pair of parentheses per turn and trims again: " ( -1 ) " becomes "( -1 )", then
    // "-1", where the loop ends.
    while (text.startsWithChar ('(') && text.endsWithChar (')'))
        text = text.substring (1, text.length() - 1).trim();
    return text;
}

// The value a copied row takes for a column that the old table lacks or holds NULL in.
std::string emptyValueOf (const char* type, const char* defaultValue)
{
    // The result is pasted into the SELECT of a rebuild as an SQL expression. A default wins over
    // the empty value: "-1" gives (-1), while a TEXT column without a default gives '' and an
    // INTEGER or REAL one gives 0.
    if (defaultValue != nullptr)
        return "(" + std::string (defaultValue) + ")";
    return std::string (type) == "TEXT" ? "''" : "0";
}

// One column as the database file describes it, in a form that syncTable can compare with a
// VQColumn.
struct FileColumn
{
    juce::String type;
    bool notNull = false;
    bool primaryKey = false;
    bool hasDefault = false;
    juce::String defaultValue;
};

// The result is keyed by name, so the position of a column is lost on purpose: a table with the
// same columns in another order still counts as equal. That is harmless because the row statements
// name their columns.
std::map<std::string, FileColumn> fileColumnsOf (SQLite::Database& db, const std::string& table)
{
    std::map<std::string, FileColumn> columns;
    SQLite::Statement info (
        db, "SELECT \"name\", \"type\", \"notnull\", \"dflt_value\", \"pk\" FROM pragma_table_info(?1)");
    info.bind (1, table);
    while (info.executeStep())
    {
        FileColumn c;
        c.type = juce::String (info.getColumn (1).getText()).toUpperCase().trim();
        c.notNull = info.getColumn (2).getInt() != 0;
        // SQLite reports NULL for a column without a default. The separate flag keeps that case
        // apart from a default whose text is empty.
        c.hasDefault = ! info.getColumn (3).isNull();
        c.defaultValue = normalisedDefault (info.getColumn (3).getText());
        // SQLite gives the column's place in the primary key, counted from 1, and 0 for a column
        // outside it.
        c.primaryKey = info.getColumn (4).getInt() != 0;
        columns[info.getColumn (0).getString()] = c;
    }
    return columns;
}

// The columns that carry a single-column UNIQUE constraint of their own.
std::set<std::string> uniqueColumnsOf (SQLite::Database& db, const std::string& table)
{
    std::vector<std::string> indexes;
    {
        // Origin 'u' limits the list to indexes that SQLite made for UNIQUE constraints; those of
        // a primary key or of CREATE INDEX are left out.
        SQLite::Statement list (db,
                                "SELECT \"name\" FROM pragma_index_list(?1) WHERE \"unique\" = 1 AND \"origin\" = 'u'");
        list.bind (1, table);
        while (list.executeStep())
            indexes.push_back (list.getColumn (0).getString());
    }

    std::set<std::string> columns;
    for (const auto& index : indexes)
    {
        SQLite::Statement info (db, "SELECT \"name\" FROM pragma_index_info(?1)");
        info.bind (1, index);
        std::vector<std::string> names;
        while (info.executeStep())
            names.push_back (info.getColumn (0).getString());
        // A constraint over two or more columns says nothing about one column alone, so it is
        // passed over.
        if (names.size() == 1)
            columns.insert (names.front());
    }
    return columns;
}

bool tableExists (SQLite::Database& db, const std::string& table)
{
    SQLite::Statement query (db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
    query.bind (1, table);
    // A count without GROUP BY returns exactly one row, even for no match, so the result of the
    // step needs no test.
    query.executeStep();
    return query.getColumn (0).getInt() > 0;
}
} // namespace

//==============================================================================
// The seven tables, in declaration order.
template <> const VQTable<DBDatabaseSchemaVersion>& vqTableOf()
{
    using R = DBDatabaseSchemaVersion;
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The key must be the first column: insert and update start at index 1 and use that index as
    // the parameter number.
    static const VQTable<R> table{
        "schema_version", &R::id, { column<&R::id> ("id", "INTEGER", key), column<&R::version> ("version", "INTEGER") }
    };
    return table;
}

template <> const VQTable<VQDatabaseSampleLibrary>& vqTableOf()
{
    using R = VQDatabaseSampleLibrary;
    // The order here sets the parameter numbers. On insert, name is ?1 and version is ?7; update
    // binds the same seven and then the key as ?8, the number of columns.
    static const VQTable<R> table{
        "sample_libraries",
        &R::sampleLibraryId,
        { column<&R::sampleLibraryId> ("sample_library_id", "INTEGER", key), column<&R::name> ("name", "TEXT"),
          column<&R::fileUrl> ("file_url", "TEXT"), column<&R::productId> ("product_id", "TEXT"),
          column<&R::coverArtUrl> ("cover_art_url", "TEXT"), column<&R::appleBookmark> ("apple_bookmark", "TEXT"),
          column<&R::isFavorite> ("is_favorite", "INTEGER", plain, "0"), column<&R::version> ("version", "TEXT") }
    };
    return table;
}

template <> const VQTable<VQDatabasePreset>& vqTableOf()
{
    using R = VQDatabasePreset;
    // The default -1 matches the rule that a negative key means no row. No foreign key is
    // declared, so SQLite does not check that sample_library_id names an existing library.
    static const VQTable<R> table{
        "presets",
        &R::presetId,
        { column<&R::presetId> ("preset_id", "INTEGER", key),
          column<&R::sampleLibraryId> ("sample_library_id", "INTEGER", plain, "-1"), column<&R::name> ("name", "TEXT"),
          column<&R::fileUrl> ("file_url", "TEXT"), column<&R::productId> ("product_id", "TEXT"),
          column<&R::coverArtUrl> ("cover_art_url", "TEXT"), column<&R::appleBookmark> ("apple_bookmark", "TEXT"),
          column<&R::isFavorite> ("is_favorite", "INTEGER", plain, "0") }
    };
    return table;
}

template <> const VQTable<VQDatabaseProduct>& vqTableOf()
{
    using R = VQDatabaseProduct;
    // UNIQUE makes SQLite refuse a second row with the same product_id, which reaches the caller
    // of insert as an exception. The column is INTEGER here but TEXT in sample_libraries and
    // presets.
    static const VQTable<R> table{
        "products",
        &R::id,
        { column<&R::id> ("id", "INTEGER", key), column<&R::productId> ("product_id", "INTEGER", unique),
          column<&R::name> ("name", "TEXT"), column<&R::shortDescription> ("short_description", "TEXT"),
          column<&R::longDescription> ("long_description", "TEXT"), column<&R::coverArtUrl> ("cover_art_url", "TEXT"),
          column<&R::price> ("price", "REAL"), column<&R::publisherName> ("publisher_name", "TEXT"),
          column<&R::publisherId> ("publisher_id", "INTEGER"), column<&R::releaseDate> ("release_date", "INTEGER"),
          column<&R::onlineUrl> ("online_url", "TEXT"), column<&R::latestVersion> ("latest_version", "TEXT"),
          column<&R::downloadedVersion> ("downloaded_version", "TEXT") }
    };
    return table;
}

template <> const VQTable<VQDatabaseTempDirectory>& vqTableOf()
{
    using R = VQDatabaseTempDirectory;
    // created_at has no default, so rows copied from a table without that column get 0.
    static const VQTable<R> table{ "temp_directories",
                                   &R::tempDirectoryId,
                                   { column<&R::tempDirectoryId> ("temp_directory_id", "INTEGER", key),
                                     column<&R::path> ("path", "TEXT"),
                                     column<&R::createdAt> ("created_at", "INTEGER") } };
    return table;
}

template <> const VQTable<VQDatabaseSearchIndexFile>& vqTableOf()
{
    using R = VQDatabaseSearchIndexFile;
    static const VQTable<R> table{ "search_index",
                                   &R::id,
                                   { column<&R::id> ("id", "INTEGER", key),
                                     column<&R::searchIndex> ("search_index", "INTEGER", plain, "0"),
                                     column<&R::path> ("path", "TEXT"), column<&R::name> ("name", "TEXT"),
                                     column<&R::isPreset> ("is_preset", "INTEGER", plain, "0") } };
    return table;
}

template <> const VQTable<VQDatabaseSetting>& vqTableOf()
{
    using R = VQDatabaseSetting;
    // name carries no UNIQUE constraint, so the database itself accepts two rows with the same
    // name.
    static const VQTable<R> table{ "settings",
                                   &R::id,
                                   { column<&R::id> ("id", "INTEGER", key), column<&R::name> ("name", "TEXT"),
                                     column<&R::value> ("value", "TEXT") } };
    return table;
}

namespace
{
// The function is called with a different table type each time, so it must be generic, such as a
// lambda taking const auto&. A new table has to be added both here and in syncSchema, which lists
// the tables itself.
template <typename Function> void forEachTable (Function&& f)
{
    f (vqTableOf<DBDatabaseSchemaVersion>());
    f (vqTableOf<VQDatabaseSampleLibrary>());
    f (vqTableOf<VQDatabasePreset>());
    f (vqTableOf<VQDatabaseProduct>());
    f (vqTableOf<VQDatabaseTempDirectory>());
    f (vqTableOf<VQDatabaseSearchIndexFile>());
    f (vqTableOf<VQDatabaseSetting>());
}
} // namespace

//==============================================================================
VQLibraryStorage::VQLibraryStorage (juce::File databaseFile)
    : file (std::move (databaseFile))
{
}

VQLibraryStorage::~VQLibraryStorage()
{
    statements.clear(); // before the connection they belong to
    database.reset();
}

std::unique_ptr<VQLibraryStorage> makeSampleLibraryStorage (const juce::File& databaseFile)
{
    return std::make_unique<VQLibraryStorage> (databaseFile);
}

void VQLibraryStorage::open (int busyTimeoutMs)
{
    statements.clear();
    database.reset();
    try
    {
        // The time-out is given to the constructor so that it already covers the locks taken by
        // the schema synchronisation. A second open starts afresh, since the old statements and
        // connection are gone by now.
        database = std::make_unique<SQLite::Database> (file.getFullPathName().toStdString(),
                                                       SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, busyTimeoutMs);
        syncSchema();
    }
    catch (...)
    {
        // Closing here keeps isOpen false unless the schema is in place as well; the caller still
        // receives the original exception.
        statements.clear();
        database.reset();
        throw;
    }
}

std::vector<std::string> VQLibraryStorage::createTableStatements()
{
    std::vector<std::string> result;
    forEachTable ([&] (const auto& table) { result.push_back (createTableSql (table, table.name)); });
    return result;
}

std::vector<std::string> VQLibraryStorage::tableNames()
{
    std::vector<std::string> result;
    forEachTable ([&] (const auto& table) { result.push_back (table.name); });
    return result;
}

std::map<std::string, VQSchemaSyncResult> VQLibraryStorage::syncSchema()
{
    statements.clear(); // prepared statements may refer to tables that change here

    // One transaction: a failed migration leaves the whole file as it was, and a new file is
    // written (and synced to disk) once instead of once per table.
    SQLite::Transaction transaction (*database);
    // Being a map, the result is sorted by table name, although the tables are processed in the
    // order of the calls below.
    std::map<std::string, VQSchemaSyncResult> results;
    results["schema_version"] = syncTable<DBDatabaseSchemaVersion>();
    results["sample_libraries"] = syncTable<VQDatabaseSampleLibrary>();
    results["presets"] = syncTable<VQDatabasePreset>();
    results["products"] = syncTable<VQDatabaseProduct>();
    results["temp_directories"] = syncTable<VQDatabaseTempDirectory>();
    results["search_index"] = syncTable<VQDatabaseSearchIndexFile>();
    results["settings"] = syncTable<VQDatabaseSetting>();
    // If one of the calls above throws, this line is not reached and the destructor of the
    // transaction rolls everything back.
    transaction.commit();
    return results;
}

// Needs an open transaction around it, because a rebuild drops the old table before the new one
// takes its name. Creates a missing table, leaves a matching one alone and rebuilds any other.
template <typename Row> VQSchemaSyncResult VQLibraryStorage::syncTable()
{
    auto& db = *database;
    const auto& table = vqTableOf<Row>();
    const std::string name = table.name;

    if (! tableExists (db, name))
    {
        db.exec (createTableSql (table, name));
        return VQSchemaSyncResult::newTableCreated;
    }

    const auto fileColumns = fileColumnsOf (db, name);
    const auto fileUnique = uniqueColumnsOf (db, name);
    // The loop below walks only the defined columns and would not notice an extra one in the file.
    // Comparing the counts catches it: four columns in the file against three defined for settings
    // forces a rebuild.
    bool same = fileColumns.size() == table.columns.size();
    std::set<std::string> definedUnique;
    for (const auto& c : table.columns)
    {
        if (c.unique)
            definedUnique.insert (c.name);
        const auto found = fileColumns.find (c.name);
        if (found == fileColumns.end())
        {
            same = false;
            continue;
        }
        const auto& f = found->second;
        same = same && f.type == c.type && f.notNull && f.primaryKey == c.primaryKey &&
               f.hasDefault == (c.defaultValue != nullptr) &&
               (c.defaultValue == nullptr || f.defaultValue == normalisedDefault (c.defaultValue));
    }
    // Comparing whole sets finds both a missing UNIQUE and one that the definition no longer has.
    if (same && fileUnique == definedUnique)
        return VQSchemaSyncResult::alreadyInSync;

    // Rebuild: a new table of the definition, every row copied with its key, then swapped in.
    const std::string temporaryName = name + "__vq_migration";
    std::string targets, sources;
    for (const auto& c : table.columns)
    {
        // Both lists grow together, so the nth source fills the nth target. Suppose presets lacks
        // apple_bookmark and is_favorite: name is copied as COALESCE("name", ''), apple_bookmark
        // is filled with '', and is_favorite is left out so that its DEFAULT (0) applies. The key
        // is copied unchanged, which keeps ids stored in other tables valid.
        const bool inFile = fileColumns.count (c.name) > 0;
        std::string source;
        if (inFile)
            source = c.primaryKey ? quoted (c.name)
                                  : "COALESCE(" + quoted (c.name) + ", " + emptyValueOf (c.type, c.defaultValue) + ")";
        else if (c.defaultValue == nullptr)
            source = emptyValueOf (c.type, nullptr);
        else
            continue; // takes its default

        targets += (targets.empty() ? "" : ", ") + quoted (c.name);
        sources += (sources.empty() ? "" : ", ") + source;
    }

    // Frees the temporary name, since CREATE TABLE fails when a table of that name exists.
    db.exec ("DROP TABLE IF EXISTS " + quoted (temporaryName));
    db.exec (createTableSql (table, temporaryName));
    db.exec ("INSERT OR IGNORE INTO " + quoted (temporaryName) + " (" + targets + ") SELECT " + sources + " FROM " +
             quoted (name));

    // Keys of deleted rows stay used, as AUTOINCREMENT promises.
    juce::int64 sequence = 0;
    {
        // Must be read before the old table is dropped, because DROP TABLE also deletes its entry
        // in sqlite_sequence. That table is sure to exist by now: the CREATE above has an
        // AUTOINCREMENT key.
        SQLite::Statement seq (db, "SELECT seq FROM sqlite_sequence WHERE name = ?1");
        seq.bind (1, name);
        if (seq.executeStep())
            sequence = seq.getColumn (0).getInt64();
    }
    db.exec ("DROP TABLE " + quoted (name));
    db.exec ("ALTER TABLE " + quoted (temporaryName) + " RENAME TO " + quoted (name));
    {
        // The rename has carried the new table's entry over to the final name. If the highest
        // copied key is 5 but 7 had once been given out, seq rises from 5 to 7 and the next insert
        // gets 8, not 6. The condition keeps the counter from being lowered.
        SQLite::Statement seq (db, "UPDATE sqlite_sequence SET seq = ?1 WHERE name = ?2 AND seq < ?1");
        seq.bind (1, (int64_t) sequence);
        seq.bind (2, name);
        seq.exec();
    }
    return VQSchemaSyncResult::migrated;
}

// The same text returns the same statement, so asking for it again while its rows are still being
// read would restart that reading. The reference is valid until the cache is cleared.
SQLite::Statement& VQLibraryStorage::prepare (const std::string& sql)
{
    // Adds an empty slot for a new text. If preparing it throws, the slot stays empty and the next
    // call tries again.
    auto& slot = statements[sql];
    if (slot == nullptr)
        slot = std::make_unique<SQLite::Statement> (*database, sql);
    else
        slot->tryReset();
    // Resetting keeps the old parameter values; clearing them makes a parameter that is not bound
    // this time NULL instead of a leftover.
    slot->clearBindings();
    return *slot;
}

// Meant to be usable while another error is being handled: ROLLBACK itself fails when no
// transaction is active, for example after SQLite has already rolled back by itself, and that
// error is dropped here.
void VQLibraryStorage::rollbackTransaction() noexcept
{
    try
    {
        if (database != nullptr)
            database->exec ("ROLLBACK");
    }
    catch (...)
    {
    }
}
