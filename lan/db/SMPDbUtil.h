#pragma once
// The local transfer database "Spider.db": devices met in transfers, tasks and their files.
//
// One shared object runs one statement at a time, process-wide (a mutex; a select reads all
// its rows before it lets go). Every value reaches SQLite through a bound placeholder: a
// DbCondition carries its SQL text (written by the program, never holding an outside value)
// and the values its "?" placeholders take. Column names given by callers are checked against
// the mapper's own columns.
//
// The object keeps one connection open and its prepared statements with it. The file is in
// write-ahead-log mode with synchronous=NORMAL: a commit survives a crash of the process (not a
// power cut, which may lose the last commits but never corrupts the file). Work that writes
// many rows runs in one Transaction, so it costs one commit instead of one per row. Writes the
// caller need not wait for (ending thousands of rows from the main loop) go through later():
// a thread of the object runs them in order, and every statement first runs those still
// waiting, so whoever reads through this object always sees them. That thread also copies the
// log back into the file (a checkpoint, which syncs) on a connection of its own, so no caller
// ever waits for a sync. Before a
// statement outside a transaction the file's identity is checked, so a database removed with
// the cache folder is made again by the next createDatabase() on a fresh connection.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using DbValue = std::variant<std::monostate, int64_t, double, std::string>;

struct DbCondition {
    std::string sql;  // e.g. "mName = ? AND mTaskId = ?"; empty: every row
    std::vector<DbValue> args;
};

// One row of a select: the columns by name, in table order ("id" first).
class DbRow {
public:
    std::vector<std::string> names;
    std::vector<DbValue> values;

    const DbValue* find(const std::string& column) const;
    // A missing or NULL text reads as the empty text.
    std::string text(const std::string& column) const;
    bool isNull(const std::string& column) const;
    int64_t integer(const std::string& column) const;
};

// What a row mapper tells the database object about its table.
class DbOperationDelegate {
public:
    virtual ~DbOperationDelegate() = default;
    virtual std::string tableName() const = 0;
    // The table's columns but "id", in schema order.
    virtual std::vector<std::string> fields() const = 0;
    // The record's values, in the order of fields().
    virtual std::vector<DbValue> values() const = 0;
};

class SMPDbUtil {
public:
    // Holds the database for the calling thread from construction to destruction and runs every
    // statement made meanwhile (on this thread, through any mapper) in one SQLite transaction,
    // committed at the end. Nested transactions join the outer one. Another thread's statements
    // wait until the commit, so keep the work inside short and take no other lock in it that a
    // thread holding the database could wait for.
    class Transaction {
    public:
        explicit Transaction(SMPDbUtil& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

    private:
        SMPDbUtil& mDb;
        SMPDbUtil* mOuter;
    };

    static SMPDbUtil& defaultSMPDb();
    // Lets go of the shared object (the cache was cleared); the next defaultSMPDb() makes a new one.
    static void releaseDefault();

    // Builds and keeps the file path; creates the folder.
    std::string getDatabasePath();
    // Opens the file and creates any missing table (CREATE TABLE IF NOT EXISTS, one
    // transaction). 0, or 1 when the file cannot be opened.
    int createDatabase();

    // 0 on success, 1 when the file could not be opened or the statement did not complete.
    int insert(const DbOperationDelegate& mapper);
    int deleteRows(const DbOperationDelegate& mapper, const DbCondition& condition);
    int update(const DbOperationDelegate& mapper, const DbCondition& condition);
    // Sets only the given columns (each one of the mapper's fields) to the values, in the rows
    // that satisfy the condition: one statement however many rows it touches.
    int updateColumns(const DbOperationDelegate& mapper, const std::vector<std::string>& columns,
                      const std::vector<DbValue>& values, const DbCondition& condition);
    // Rows of the mapper's table in ascending id; nullopt when the file cannot be opened or
    // the statement cannot be prepared.
    std::optional<std::vector<DbRow>> select(const DbOperationDelegate& mapper, const DbCondition& condition);
    // For each distinct value of the column, the row with the highest id (ascending id).
    std::optional<std::vector<DbRow>> selectDistinctByField(const DbOperationDelegate& mapper, const std::string& column);
    // A plain insert of one row per value set into the given table and columns: 0 when the
    // last insert completed, 20 when it did not, 1 when there was nothing to insert.
    int insertSet(const std::string& table, const std::vector<std::string>& fields,
                  const std::vector<std::vector<DbValue>>& valueSets);

    // One statement written by the program with every value bound: 0 on success, 1 otherwise.
    int execute(const std::string& sql, const std::vector<DbValue>& args) { return runWrite(sql, args); }

    // " a, b, c": the names joined by a comma and a blank, starting with a blank.
    static std::string retriveSqlString(const std::vector<std::string>& names);

    // Queues work made of statements of this object, run in order on the object's thread (in
    // one transaction per batch) or by the next statement of any caller, whichever comes first.
    void later(std::function<void()> job);
    // Runs every queued job now.
    void flush();

    // Whether a statement is running now.
    // Hands back the connection's cached pages (read again from the file when next needed);
    // does nothing while a statement or transaction runs elsewhere.
    void releaseMemory();

    bool getExecutingStatementStatus() const { return mExecuting; }

    // Tests: a different file for the shared object.
    void setDatabasePathForTesting(const std::string& path);

    ~SMPDbUtil();

private:
    struct Connection;
    // The open connection (opened, or opened again when the file changed), or nullptr when the
    // file cannot be opened. Called with mStatementLock held.
    Connection* connection();
    Connection* openConnection();
    void closeConnection();
    // Runs the queued jobs on this thread (mStatementLock held).
    void runQueued();
    void workerLoop();
    void checkpoint();
    static int onWalCommit(void* self, struct sqlite3* db, const char* name, int pages);
    int runWrite(const std::string& sql, const std::vector<DbValue>& args);
    std::optional<std::vector<DbRow>> runSelect(const std::string& sql, const std::vector<DbValue>& args);

    std::recursive_mutex mStatementLock;
    std::mutex mPathLock;
    bool mExecuting = false;
    int mTransactionDepth = 0;
    bool mTransactionFailed = false;
    std::unique_ptr<Connection> mConnection;
    std::string databasePath;

    std::mutex mQueueLock;
    std::condition_variable mQueueChanged;
    std::deque<std::function<void()>> mQueue;
    bool mRunningQueued = false;
    bool mCheckpointWanted = false;
    bool mStopWorker = false;
    std::thread mWorker;
};
