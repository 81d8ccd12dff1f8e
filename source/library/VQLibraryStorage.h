#pragma once
#include <juce_core/juce_core.h>

#include "library/VQDatabaseRows.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The typed tables of "SampleLibrary.db" on SQLiteCpp: one table definition per row type (its
// columns with their SQL type, constraints and the conversion of a row field to and from the
// column), and the generic row statements built from them. Every value reaches SQLite as a bound
// parameter; only the fixed names of tables and columns are part of the statement text.
//
// Not thread-safe: VQDatabase serialises every use under its storage lock. Errors are thrown as
// SQLite::Exception (SQLite's result code and message).
//
//     auto storage = makeSampleLibraryStorage (file);
//     storage->open (5000);                 // connects, sets the busy time-out, syncs the schema
//     auto key = storage->insert (VQDatabasePreset { ... });
//     auto rows = storage->select<VQDatabasePreset> ("WHERE \"file_url\" = ?1", urlText);

// One column: name, SQL type, constraints, and how a row field becomes a bound value and back.
template <typename Row> struct VQColumn
{
    const char* name;
    const char* type; // INTEGER, TEXT or REAL
    bool primaryKey;  // INTEGER PRIMARY KEY AUTOINCREMENT
    bool unique;
    const char* defaultValue; // the DEFAULT expression inside its parentheses, or null
    void (*bind) (SQLite::Statement&, int index, const Row&);
    void (*read) (const SQLite::Column&, Row&);
};

template <typename Row> struct VQTable
{
    const char* name;
    int Row::*key;                      // the field of the first column
    std::vector<VQColumn<Row>> columns; // the key first
};

// The definition of each row type's table.
template <typename Row> const VQTable<Row>& vqTableOf();

// What the schema synchronisation did to a table.
enum class VQSchemaSyncResult
{
    alreadyInSync,
    newTableCreated,
    migrated, // the columns or constraints differed: rebuilt with every row copied over
};

class VQLibraryStorage
{
public:
    // Fixes the file; opens nothing.
    explicit VQLibraryStorage (juce::File databaseFile);
    ~VQLibraryStorage();

    // Opens the file for reading and writing (created when absent), sets the busy time-out, then
    // brings each table up to the definition (syncSchema). Throws on failure; the storage is then
    // closed again.
    void open (int busyTimeoutMs);
    [[nodiscard]] bool isOpen() const noexcept { return database != nullptr; }
    [[nodiscard]] const juce::File& getFile() const noexcept { return file; }

    // Per table, in declaration order: creates a missing table; a table whose columns (names,
    // types, NOT NULL, defaults, key) or UNIQUE columns differ is rebuilt in one transaction and
    // every row copied over with its key (columns the file lacks take their default, or an empty
    // value; columns the definition lacks are dropped). Nothing is lost, and a failed migration
    // leaves the file as it was: the whole synchronisation is one transaction.
    std::map<std::string, VQSchemaSyncResult> syncSchema();

    // The CREATE TABLE text of each table, in declaration order.
    [[nodiscard]] static std::vector<std::string> createTableStatements();
    [[nodiscard]] static std::vector<std::string> tableNames();

    //==============================================================================
    // Generic row statements.

    // Inserts every column but the key; returns the key the database assigned.
    template <typename Row> int insert (const Row& row)
    {
        const auto& table = vqTableOf<Row>();
        std::string sql = "INSERT INTO \"" + std::string (table.name) + "\" (";
        std::string values;
        for (size_t i = 1; i < table.columns.size(); ++i)
        {
            sql += (i > 1 ? ", \"" : "\"") + std::string (table.columns[i].name) + "\"";
            values += (i > 1 ? ", ?" : "?") + std::to_string (i);
        }
        sql += ") VALUES (" + values + ")";

        auto& statement = prepare (sql);
        for (size_t i = 1; i < table.columns.size(); ++i)
            table.columns[i].bind (statement, (int) i, row);
        statement.exec();
        return (int) database->getLastInsertRowid();
    }

    // Writes every column of the row with the row's key; a key with no row throws "Not found".
    template <typename Row> void update (const Row& row)
    {
        const auto& table = vqTableOf<Row>();
        std::string sql = "UPDATE \"" + std::string (table.name) + "\" SET ";
        for (size_t i = 1; i < table.columns.size(); ++i)
            sql += (i > 1 ? ", \"" : "\"") + std::string (table.columns[i].name) + "\" = ?" + std::to_string (i);
        sql += " WHERE \"" + std::string (table.columns[0].name) + "\" = ?" + std::to_string (table.columns.size());

        auto& statement = prepare (sql);
        for (size_t i = 1; i < table.columns.size(); ++i)
            table.columns[i].bind (statement, (int) i, row);
        statement.bind ((int) table.columns.size(), row.*(table.key));
        if (statement.exec() == 0)
            throw SQLite::Exception ("Not found");
    }

    // The rows that the clause after "FROM table" selects ("WHERE ... ORDER BY ..."), with the
    // values bound to ?1, ?2, ... in order.
    template <typename Row, typename... Values>
    std::vector<Row> select (const std::string& clause, const Values&... values)
    {
        const auto& table = vqTableOf<Row>();
        std::string sql = "SELECT ";
        for (size_t i = 0; i < table.columns.size(); ++i)
            sql += (i > 0 ? ", \"" : "\"") + std::string (table.columns[i].name) + "\"";
        sql += " FROM \"" + std::string (table.name) + "\" " + clause;

        auto& statement = prepare (sql);
        bindAll (statement, 1, values...);
        std::vector<Row> rows;
        while (statement.executeStep())
        {
            Row row;
            for (size_t i = 0; i < table.columns.size(); ++i)
                table.columns[i].read (statement.getColumn ((int) i), row);
            rows.push_back (std::move (row));
        }
        statement.tryReset();
        return rows;
    }

    // The first row the clause selects, or the empty record (key -1).
    template <typename Row, typename... Values> Row selectFirst (const std::string& clause, const Values&... values)
    {
        auto rows = select<Row> (clause + " LIMIT 1", values...);
        return rows.empty() ? Row() : std::move (rows.front());
    }

    // The row with the key, or the empty record.
    template <typename Row> Row find (int key)
    {
        return selectFirst<Row> ("WHERE \"" + std::string (vqTableOf<Row>().columns[0].name) + "\" = ?1", key);
    }

    // The row with the key; throws "Not found" when there is none.
    template <typename Row> Row get (int key)
    {
        auto row = find<Row> (key);
        if (row.*(vqTableOf<Row>().key) < 0)
            throw SQLite::Exception ("Not found");
        return row;
    }

    // Runs a statement that returns no rows; returns the number of rows it changed.
    template <typename... Values> int execute (const std::string& sql, const Values&... values)
    {
        auto& statement = prepare (sql);
        bindAll (statement, 1, values...);
        return statement.exec();
    }

    // Transactions for batched writes (VQDatabase's index rebuild). BEGIN IMMEDIATE takes the
    // write lock at once, waiting up to the busy time-out.
    void beginTransaction() { database->exec ("BEGIN IMMEDIATE"); }
    void commitTransaction() { database->exec ("COMMIT"); }
    void rollbackTransaction() noexcept;

    [[nodiscard]] SQLite::Database& getDatabase() { return *database; }

private:
    // A prepared statement for the text, kept for the next use; reset and with cleared bindings.
    SQLite::Statement& prepare (const std::string& sql);

    static void bindAll (SQLite::Statement&, int) {}
    template <typename First, typename... Rest>
    static void bindAll (SQLite::Statement& statement, int index, const First& first, const Rest&... rest)
    {
        bindValue (statement, index, first);
        bindAll (statement, index + 1, rest...);
    }
    static void bindValue (SQLite::Statement& s, int i, int v) { s.bind (i, v); }
    static void bindValue (SQLite::Statement& s, int i, juce::int64 v) { s.bind (i, (int64_t) v); }
    static void bindValue (SQLite::Statement& s, int i, double v) { s.bind (i, v); }
    static void bindValue (SQLite::Statement& s, int i, const std::string& v) { s.bind (i, v); }
    static void bindValue (SQLite::Statement& s, int i, const juce::String& v) { s.bind (i, v.toStdString()); }

    template <typename Row> VQSchemaSyncResult syncTable();

    const juce::File file;
    std::unique_ptr<SQLite::Database> database;
    std::map<std::string, std::unique_ptr<SQLite::Statement>> statements;

    JUCE_DECLARE_NON_COPYABLE (VQLibraryStorage)
};

// Builds the storage definition of the seven tables for the file; opens and changes nothing.
[[nodiscard]] std::unique_ptr<VQLibraryStorage> makeSampleLibraryStorage (const juce::File& databaseFile);
