/*
 * Runs SQL on one SQLite handle and turns result rows into values looked up by column name. The
 * handle appears in open() and goes in close(), which the destructor also calls; in between,
 * executeUpdate() and executeQuery() each prepare a statement, bind its values, step it to the end
 * and finalize it within one call. Both report failure when open() has not succeeded first. The
 * mutex is held for the whole of each such call and is not recursive, so code under it must not
 * call another locking method of the same object.
 */
#include "lan/db/SqliteConnection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "platform/foundation/Log.h"

namespace {

// SQLite numbers placeholders from 1, so args[0] goes to index 1. More values than placeholders
// make a bind fail and return false; with fewer, the remaining placeholders stay NULL.
bool bindAll(sqlite3_stmt* stmt, const std::vector<SqliteConnection::Value>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        int index = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        if (const auto* n = std::get_if<int64_t>(&args[i])) {
            rc = sqlite3_bind_int64(stmt, index, *n);
        } else if (const auto* s = std::get_if<std::string>(&args[i])) {
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement doesn't depend on
            // the lifetime of args. The explicit size keeps zero bytes inside the text.
            rc = sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_null(stmt, index);
        }
        if (rc != SQLITE_OK) return false;
    }
    return true;
}

}  // namespace

bool SqliteConnection::Row::isNull(const std::string& column) const {
    auto it = columns.find(column);
    return it == columns.end() || std::holds_alternative<std::monostate>(it->second);
}

int64_t SqliteConnection::Row::int64ForColumn(const std::string& column) const {
    auto it = columns.find(column);
    if (it == columns.end()) return 0;
    if (const auto* n = std::get_if<int64_t>(&it->second)) return *n;
    return 0;
}

int32_t SqliteConnection::Row::intForColumn(const std::string& column) const {
    int64_t v = int64ForColumn(column);
    // For example, 2147483648 is one above the maximum and reads as -2147483648, while 4294967297
    // reads as 1.
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        return static_cast<int32_t>(static_cast<uint32_t>(v));  // the low 32 bits, as a 32-bit reader does
    return static_cast<int32_t>(v);
}

std::optional<std::string> SqliteConnection::Row::stringForColumn(const std::string& column) const {
    auto it = columns.find(column);
    if (it == columns.end()) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
    if (const auto* n = std::get_if<int64_t>(&it->second)) return std::to_string(*n);
    return std::nullopt;
}

SqliteConnection::SqliteConnection(std::string path) : mPath(std::move(path)) {}

SqliteConnection::~SqliteConnection() {
    close();
}

bool SqliteConnection::open() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mDb) return true;
    // Create the file private to the user before SQLite opens it.
    int fd = ::open(mPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The descriptor served only to create the file with its mode; a file that already existed
    // keeps its mode and content. A failure here is not reported, because the SQLite open below
    // decides the result.
    if (fd >= 0) ::close(fd);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(mPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        KV_LOG("cannot open %s: %s", mPath.c_str(), db ? sqlite3_errmsg(db) : "out of memory");
        // A failed open can still hand back a handle, which has to be closed; closing null does
        // nothing. The message is read first because it belongs to that handle.
        sqlite3_close(db);
        return false;
    }
    // A statement that meets another connection's lock retries for up to about 2000 ms before it
    // fails as busy.
    sqlite3_busy_timeout(db, 2000);
    mDb = db;
    return true;
}

void SqliteConnection::close() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mDb) sqlite3_close_v2(mDb);
    // Clearing the pointer makes a second close() harmless and lets open() start again.
    mDb = nullptr;
}

bool SqliteConnection::isOpen() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDb != nullptr;
}

bool SqliteConnection::executeUpdate(const std::string& sql, const std::vector<Value>& args) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mDb) return false;
    sqlite3_stmt* stmt = nullptr;
    // Empty or comment-only SQL prepares successfully but yields no statement, hence the extra
    // null check. Only the first statement in the text is compiled.
    if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
        KV_LOG("statement refused: %s", sqlite3_errmsg(mDb));
        sqlite3_finalize(stmt);
        return false;
    }
    bool ok = bindAll(stmt, args);
    // Starts as an error so that a failed bind, which skips the stepping, cannot pass for
    // completion.
    int rc = SQLITE_ERROR;
    if (ok) {
        // Rows are discarded, but stepping must go on until SQLite stops returning them for the
        // statement to complete.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
    }
    if (rc != SQLITE_DONE) KV_LOG("statement failed: %s", sqlite3_errmsg(mDb));
    sqlite3_finalize(stmt);
    return ok && rc == SQLITE_DONE;
}

std::optional<std::vector<SqliteConnection::Row>> SqliteConnection::executeQuery(const std::string& sql,
                                                                                  const std::vector<Value>& args) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mDb) return std::nullopt;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
        KV_LOG("query refused: %s", sqlite3_errmsg(mDb));
        sqlite3_finalize(stmt);
        return std::nullopt;
    }
    std::vector<Row> rows;
    int rc = SQLITE_ERROR;
    if (bindAll(stmt, args)) {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            Row row;
            int n = sqlite3_column_count(stmt);
            for (int i = 0; i < n; ++i) {
                const char* name = sqlite3_column_name(stmt, i);
                Value v;
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER:
                    v = static_cast<int64_t>(sqlite3_column_int64(stmt, i));
                    break;
                // The value stays in its empty state, so the column is present in the row and
                // isNull() answers true.
                case SQLITE_NULL:
                    break;
                case SQLITE_FLOAT:
                    // Value has no floating-point alternative, so the fraction is dropped: 2.9
                    // becomes 2.
                    v = static_cast<int64_t>(sqlite3_column_double(stmt, i));
                    break;
                default: {
                    const unsigned char* text = sqlite3_column_text(stmt, i);
                    // Asked for after the text call, so the length is that of the UTF-8 form just
                    // returned.
                    int len = sqlite3_column_bytes(stmt, i);
                    v = std::string(text ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(len));
                }
                }
                // When two result columns share a name, emplace keeps the first; give them aliases
                // to read both.
                row.columns.emplace(name ? name : "", std::move(v));
            }
            rows.push_back(std::move(row));
        }
    }
    sqlite3_finalize(stmt);
    // Rows gathered before a failure are dropped, so a caller never gets a partial result; an
    // empty vector means that nothing matched.
    if (rc != SQLITE_DONE) {
        KV_LOG("query failed: %s", sqlite3_errmsg(mDb));
        return std::nullopt;
    }
    return rows;
}
