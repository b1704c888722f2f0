/*
 * Wraps SQLite's C interface in three RAII types that share error state through the connection.
 * SqliteDatabase owns the sqlite3 handle and the last error text. prepare hands out
 * SqliteStatement objects that point back at it and record their step errors there, so a database
 * must outlive its statements. A statement keeps a sticky failed flag: once a bind or step has
 * failed, later steps do nothing. SqliteTransaction begins an immediate transaction when
 * constructed and rolls it back in its destructor unless commit succeeded.
 */
#include "storage/Sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace lumvarella
{

SqliteDatabase::~SqliteDatabase()
{
    close();
}

bool SqliteDatabase::open (const juce::File& file, int busyTimeoutMs)
{
    // Closing first means reopening an open database never leaks the earlier handle.
    close();
    // NOMUTEX leaves locking to the caller, so one connection must not be used from two threads at
    // once. NOFOLLOW refuses a symbolic link at the name.
    const auto flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;

    if (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &handle, flags, nullptr) != SQLITE_OK)
    {
        // sqlite3_open_v2 usually returns a handle even when it fails, so the message is read from
        // it before close releases it.
        noteError();
        close();
        return false;
    }

    sqlite3_busy_timeout (handle, busyTimeoutMs);
    // Extended result codes make the stored messages more specific than the primary codes would.
    sqlite3_extended_result_codes (handle, 1);
    return true;
}

void SqliteDatabase::close()
{
    if (handle != nullptr)
        sqlite3_close_v2 (handle);

    handle = nullptr;
}

bool SqliteDatabase::execute (const char* sql)
{
    // Clearing first means getLastError describes only this call.
    lastError = {};

    if (handle == nullptr)
        return false;

    char* message = nullptr;

    if (sqlite3_exec (handle, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;

    // sqlite3_exec allocates the message, so it is freed here once copied.
    lastError = message != nullptr ? juce::String::fromUTF8 (message) : juce::String ("unknown error");
    sqlite3_free (message);
    return false;
}

SqliteStatement SqliteDatabase::prepare (const char* sql)
{
    sqlite3_stmt* prepared = nullptr;
    lastError = {};

    if (handle == nullptr || sqlite3_prepare_v2 (handle, sql, -1, &prepared, nullptr) != SQLITE_OK)
    {
        noteError();
        // Failure gives a statement with a null handle rather than no object. isValid reports it,
        // and its binds and steps do nothing.
        prepared = nullptr;
    }

    return SqliteStatement (*this, prepared);
}

int SqliteDatabase::countChanges() const
{
    // Reports the rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
    return handle != nullptr ? sqlite3_changes (handle) : 0;
}

void SqliteDatabase::noteError()
{
    // A null handle means SQLite could not allocate a connection at all, hence the fixed text.
    lastError = handle != nullptr ? juce::String::fromUTF8 (sqlite3_errmsg (handle)) : juce::String ("out of memory");
}

//==============================================================================
SqliteStatement::SqliteStatement (SqliteStatement&& other) noexcept
    : database (other.database), statement (std::exchange (other.statement, nullptr)), failed (other.failed)
{
}

SqliteStatement::~SqliteStatement()
{
    // sqlite3_finalize accepts null, so moved-from and failed statements need no check.
    sqlite3_finalize (statement);
}

SqliteStatement& SqliteStatement::bind (int index, const juce::String& text)
{
    if (statement != nullptr)
        failed = sqlite3_bind_text (statement, index, text.toRawUTF8(), -1, SQLITE_TRANSIENT) != SQLITE_OK || failed;

    return *this;
}

SqliteStatement& SqliteStatement::bind (int index, juce::int64 number)
{
    if (statement != nullptr)
        failed = sqlite3_bind_int64 (statement, index, (sqlite3_int64) number) != SQLITE_OK || failed;

    return *this;
}

SqliteStatement& SqliteStatement::bind (int index, double number)
{
    if (statement != nullptr)
        failed = sqlite3_bind_double (statement, index, number) != SQLITE_OK || failed;

    return *this;
}

bool SqliteStatement::next()
{
    if (statement == nullptr || failed)
        return false;

    const auto result = sqlite3_step (statement);

    if (result == SQLITE_ROW)
        return true;

    // SQLITE_DONE is the normal end. Any other code marks the statement failed and records the
    // message on the owning connection.
    if (result != SQLITE_DONE)
    {
        failed = true;
        database->noteError();
    }

    return false;
}

bool SqliteStatement::run()
{
    while (next()) {}
    // A loop that ends through an error reports false, and so does an invalid statement.
    return statement != nullptr && ! failed;
}

juce::String SqliteStatement::getText (int column) const
{
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, column));
    // The byte count is taken after sqlite3_column_text, so it is the length of that UTF-8 text. A
    // NULL column gives an empty string.
    return text != nullptr ? juce::String::fromUTF8 (text, sqlite3_column_bytes (statement, column)) : juce::String();
}

juce::int64 SqliteStatement::getInt64 (int column) const     { return (juce::int64) sqlite3_column_int64 (statement, column); }
double SqliteStatement::getDouble (int column) const         { return sqlite3_column_double (statement, column); }
bool SqliteStatement::isNull (int column) const              { return sqlite3_column_type (statement, column) == SQLITE_NULL; }

//==============================================================================
SqliteTransaction::SqliteTransaction (SqliteDatabase& databaseToUse)
    : database (databaseToUse), begun (databaseToUse.execute ("BEGIN IMMEDIATE"))
{
}

SqliteTransaction::~SqliteTransaction()
{
    // Reached when the transaction was never committed or its COMMIT failed, so its work is
    // undone.
    if (begun)
        database.execute ("ROLLBACK");
}

bool SqliteTransaction::commit()
{
    // If COMMIT fails, begun stays true, so the destructor still rolls back.
    if (! begun || ! database.execute ("COMMIT"))
        return false;

    // Once committed, the destructor leaves the transaction alone.
    begun = false;
    return true;
}

} // namespace lumvarella
