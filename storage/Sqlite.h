#pragma once

#include <juce_core/juce_core.h>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace lumvarella
{

class SqliteStatement;

/**
    One connection to a SQLite database file. Nothing here throws: a failed
    call returns false and keeps SQLite's message for the log.
*/
class SqliteDatabase
{
public:
    SqliteDatabase() = default;
    ~SqliteDatabase();

    /** Opens or creates the file; a symbolic link at its name is refused. */
    bool open (const juce::File& file, int busyTimeoutMs);
    bool isOpen() const noexcept                          { return handle != nullptr; }
    void close();

    /** Runs statements that bind nothing and return no rows. */
    bool execute (const char* sql);

    SqliteStatement prepare (const char* sql);

    int countChanges() const;
    juce::String getLastError() const                     { return lastError; }

private:
    friend class SqliteStatement;
    void noteError();

    sqlite3* handle = nullptr;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE (SqliteDatabase)
};

/** A prepared statement; binds count from 1, columns from 0, as in SQLite. */
class SqliteStatement
{
public:
    SqliteStatement (SqliteStatement&&) noexcept;
    ~SqliteStatement();

    bool isValid() const noexcept                         { return statement != nullptr; }

    SqliteStatement& bind (int index, const juce::String& text);
    SqliteStatement& bind (int index, juce::int64 number);
    SqliteStatement& bind (int index, double number);

    /** True while a row is there to read. */
    bool next();

    /** Runs a statement that returns no rows; true when it succeeded. */
    bool run();

    juce::String getText (int column) const;
    juce::int64 getInt64 (int column) const;
    double getDouble (int column) const;
    bool isNull (int column) const;

private:
    friend class SqliteDatabase;
    SqliteStatement (SqliteDatabase& owner, sqlite3_stmt* prepared) noexcept : database (&owner), statement (prepared) {}

    SqliteDatabase* database = nullptr;
    sqlite3_stmt* statement = nullptr;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (SqliteStatement)
};

/**
    A write transaction begun at once (BEGIN IMMEDIATE): from here to the
    commit no other process writes. Rolled back unless committed.
*/
class SqliteTransaction
{
public:
    explicit SqliteTransaction (SqliteDatabase& database);
    ~SqliteTransaction();

    bool hasBegun() const noexcept                        { return begun; }
    bool commit();

private:
    SqliteDatabase& database;
    bool begun = false;

    JUCE_DECLARE_NON_COPYABLE (SqliteTransaction)
};

} // namespace lumvarella
