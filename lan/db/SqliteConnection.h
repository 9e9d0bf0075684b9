#pragma once
// The thin SQLite layer of the photo-backup database: open a file, run one statement with its
// values bound to "?" placeholders, read the result rows by column name, close.
//
// Values only ever reach SQLite through bind calls, never through the SQL text. A connection
// is shared (std::shared_ptr) by everyone who keeps it and closes when the last one lets go.
// Statements are serialised by a lock of the connection, so two threads may use one
// connection, though the tables' operations themselves add no locking of their own.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

class SqliteConnection {
public:
    // NULL, a 64-bit integer or a text.
    using Value = std::variant<std::monostate, int64_t, std::string>;

    // One result row: the columns by name.
    class Row {
    public:
        std::map<std::string, Value> columns;
        bool isNull(const std::string& column) const;
        // 0 for NULL, a missing column or a text.
        int64_t int64ForColumn(const std::string& column) const;
        int32_t intForColumn(const std::string& column) const;
        // nothing for NULL or a missing column; an integer column reads as its decimal text.
        std::optional<std::string> stringForColumn(const std::string& column) const;
    };

    explicit SqliteConnection(std::string path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    static std::shared_ptr<SqliteConnection> databaseWithPath(const std::string& path) {
        return std::make_shared<SqliteConnection>(path);
    }

    // Opens (creating the file, 0600) when not open yet; true when open afterwards.
    bool open();
    void close();
    bool isOpen() const;
    const std::string& path() const { return mPath; }

    // Runs a statement that returns no rows; true when it completed.
    bool executeUpdate(const std::string& sql, const std::vector<Value>& args = {});
    // Every result row, in the order SQLite returns them; nothing when the connection is not
    // open or the statement cannot be prepared or stepped to its end.
    std::optional<std::vector<Row>> executeQuery(const std::string& sql, const std::vector<Value>& args = {});

private:
    std::string mPath;
    mutable std::mutex mLock;
    sqlite3* mDb = nullptr;
};

using SqliteConnectionPtr = std::shared_ptr<SqliteConnection>;
