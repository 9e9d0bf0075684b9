/*
 * Runs the reads and writes of the transfer tables on one SQLite connection, opened on first use
 * and shared by all threads. A statement takes mStatementLock, gets the connection, which first
 * runs the jobs queued by later(), then binds and steps a cached statement. A worker thread
 * commits queued jobs in batches and runs the WAL checkpoints. mQueueLock and mPathLock may be
 * taken while mStatementLock is held, not the other way round. Inside a transaction or a queued
 * job, tHolding directs defaultSMPDb() to the object already in use.
 */
#include "lan/db/SMPDbUtil.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace {

std::mutex gDefaultLock;
std::unique_ptr<SMPDbUtil> gDefault;
// Shared objects released by releaseDefault() stay alive: callers on other threads may still
// hold a reference returned by defaultSMPDb().
std::vector<std::unique_ptr<SMPDbUtil>> gReleased;

// One transaction, so that the tables and indexes appear together. IF NOT EXISTS leaves existing
// rows alone. The index on (mTaskId, mName) also serves searches by task id alone, since that is
// its leading column.
const char* kCreateScript =
    "BEGIN;"
    "CREATE TABLE IF NOT EXISTS deviceInfo (id integer primary key autoincrement, mPeerId text, "
    "mDeviceName text, mModifyIcon text, mDeviceType integer, mProductId integer);"
    "CREATE TABLE IF NOT EXISTS taskInfo (id integer primary key autoincrement, mPeerId text, "
    "mTaskId text, mType integer, mDate text);"
    "CREATE TABLE IF NOT EXISTS fileInfo (id integer primary key autoincrement, mTaskId text, "
    "mName text, mUrl text, mLocalPath text, mSize bigint, mProgress bigint, mSpeed integer, "
    "mStatus integer, mType integer, mErrCode integer);"
    "CREATE TABLE IF NOT EXISTS cloudFile (id integer primary key autoincrement, mUrl text, "
    "mFileName text, mCID text, mGCID text, mFileSize integer, mLocalPath text, "
    "mThumbnailPath text, mGroup text, mFileType integer, mCreateDate text);"
    // The engine finds rows by task id (with name or path), by peer id and by local path.
    "CREATE INDEX IF NOT EXISTS fileInfo_task ON fileInfo (mTaskId, mName);"
    "CREATE INDEX IF NOT EXISTS fileInfo_path ON fileInfo (mLocalPath);"
    "CREATE INDEX IF NOT EXISTS taskInfo_task ON taskInfo (mTaskId);"
    "CREATE INDEX IF NOT EXISTS taskInfo_peer ON taskInfo (mPeerId);"
    "CREATE INDEX IF NOT EXISTS deviceInfo_peer ON deviceInfo (mPeerId);"
    "COMMIT;";

// Table and column names cannot be bound as parameters, so names that go into the SQL text are
// limited to ASCII letters, digits and underscore.
bool isIdentifier(const std::string& s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// SQLite numbers parameters from 1. Bind results are not looked at, and a mark without an argument
// stays NULL.
void bindAll(sqlite3_stmt* stmt, const std::vector<DbValue>& args, int first = 1) {
    int i = first;
    for (const DbValue& v : args) {
        if (std::holds_alternative<int64_t>(v)) {
            sqlite3_bind_int64(stmt, i, std::get<int64_t>(v));
        } else if (std::holds_alternative<double>(v)) {
            sqlite3_bind_double(stmt, i, std::get<double>(v));
        } else if (std::holds_alternative<std::string>(v)) {
            const std::string& s = std::get<std::string>(v);
            // SQLITE_TRANSIENT makes SQLite copy the text, so args may go away before the
            // statement is stepped. The explicit length keeps embedded zero bytes.
            sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(stmt, i);
        }
        ++i;
    }
}

// Empty SQL means no WHERE at all, so the statement then applies to every row.
std::string whereClause(const DbCondition& c) {
    return c.sql.empty() ? std::string() : " WHERE " + c.sql;
}

// Marks a statement as running for as long as it lives (the busy flag of old, now informative).
struct BusyMark {
    bool& flag;
    explicit BusyMark(bool& f) : flag(f) { flag = true; }
    ~BusyMark() { flag = false; }
};

}  // namespace

// The pointer refers into this row and is valid only as long as the row is. With duplicate column
// names the first one wins.
const DbValue* DbRow::find(const std::string& column) const {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == column) return &values[i];
    }
    return nullptr;
}

// Integers are written out in decimal; a missing column, NULL or a floating-point value reads as
// empty text.
std::string DbRow::text(const std::string& column) const {
    const DbValue* v = find(column);
    if (!v) return {};
    if (std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
    if (std::holds_alternative<int64_t>(*v)) return std::to_string(std::get<int64_t>(*v));
    return {};
}

bool DbRow::isNull(const std::string& column) const {
    const DbValue* v = find(column);
    return !v || std::holds_alternative<std::monostate>(*v);
}

// Text is parsed from its start, so "12abc" gives 12; text without a leading number, or out of
// range, gives 0, as do NULL and a missing column. Use isNull() to tell those from a stored 0.
int64_t DbRow::integer(const std::string& column) const {
    const DbValue* v = find(column);
    if (!v) return 0;
    if (std::holds_alternative<int64_t>(*v)) return std::get<int64_t>(*v);
    if (std::holds_alternative<double>(*v)) return static_cast<int64_t>(std::get<double>(*v));
    if (std::holds_alternative<std::string>(*v)) {
        try {
            return std::stoll(std::get<std::string>(*v));
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

// Owns the SQLite handle and every statement prepared on it. Device and inode identify the file
// that was opened, so openConnection() can notice when the path leads to another one.
struct SMPDbUtil::Connection {
    sqlite3* db = nullptr;
    dev_t device = 0;
    ino_t inode = 0;
    // Prepared once per SQL text and kept with the connection; the texts are the program's own
    // (a table, its columns and a condition), so there are few of them.
    std::unordered_map<std::string, sqlite3_stmt*> statements;

    sqlite3_stmt* prepare(const std::string& sql) {
        auto it = statements.find(sql);
        if (it != statements.end()) {
            // A statement must be reset before it can be bound again, and clearing drops the
            // values of the previous use.
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            KV_LOG("prepare failed: %s", sqlite3_errmsg(db));
            // A failed text is not cached, so the next call tries it afresh. Finalizing a null
            // statement does nothing.
            sqlite3_finalize(stmt);
            return nullptr;
        }
        statements.emplace(sql, stmt);
        return stmt;
    }

    ~Connection() {
        // Statements go first: sqlite3_close_v2() would otherwise keep the handle, and with it the
        // file, open until the last one is finalized.
        for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
        if (db) sqlite3_close_v2(db);
    }
};

// Lets a kept statement go back to its idle state (and its read lock go) on every path.
struct StatementUse {
    sqlite3_stmt* stmt;
    ~StatementUse() {
        if (stmt) sqlite3_reset(stmt);
    }
};

// The object whose transaction or queued work runs on this thread: the statements made inside
// go to it, even when it stopped being the default meanwhile (and without taking gDefaultLock,
// which releaseDefault() may hold).
thread_local SMPDbUtil* tHolding = nullptr;

// The reference stays valid after releaseDefault(), which parks the object and does not destroy
// it.
SMPDbUtil& SMPDbUtil::defaultSMPDb() {
    if (tHolding) return *tHolding;
    std::lock_guard<std::mutex> lock(gDefaultLock);
    if (!gDefault) gDefault = std::make_unique<SMPDbUtil>();
    return *gDefault;
}

// Flushes, detaches, closes and parks the current object, with gDefaultLock taken for short steps
// in between. The next defaultSMPDb() outside a transaction or job creates a fresh object.
void SMPDbUtil::releaseDefault() {
    SMPDbUtil* current;
    {
        std::lock_guard<std::mutex> lock(gDefaultLock);
        current = gDefault.get();
    }
    if (!current) return;
    // Queued work is written first, to this object's file.
    current->flush();
    std::unique_ptr<SMPDbUtil> released;
    {
        std::lock_guard<std::mutex> lock(gDefaultLock);
        // Another thread may have released the object during the flush; it then does the rest, and
        // the current default is left alone.
        if (gDefault.get() != current) return;
        released = std::move(gDefault);
    }
    {
        // A released object keeps no file open; should a late caller still use it, it opens
        // again. (Never waited for under gDefaultLock: a statement holding it may ask for the
        // default.)
        std::lock_guard<std::recursive_mutex> statements(released->mStatementLock);
        // Inside a transaction of this thread the connection must survive until the commit.
        if (released->mTransactionDepth == 0) released->closeConnection();
    }
    std::lock_guard<std::mutex> lock(gDefaultLock);
    gReleased.push_back(std::move(released));
}

// The worker is joined before mStatementLock is taken, because it may need that lock to finish its
// batch. It stops without emptying the queue, so the jobs left over run here.
SMPDbUtil::~SMPDbUtil() {
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        mStopWorker = true;
    }
    mQueueChanged.notify_all();
    if (mWorker.joinable()) mWorker.join();
    std::lock_guard<std::recursive_mutex> statements(mStatementLock);
    runQueued();
}

// Returns at once; the job runs later on the worker, or earlier on whichever thread next uses the
// connection.
void SMPDbUtil::later(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mQueueLock);
    // Only the first job of a batch wakes the worker: with jobs queued it is gathering or
    // running them and takes this one too (a wake per status change cost a thread switch each).
    const bool first = mQueue.empty();
    mQueue.push_back(std::move(job));
    // The thread is started by the first job, and not any more once the destructor has begun.
    if (!mWorker.joinable() && !mStopWorker) mWorker = std::thread([this] { workerLoop(); });
    if (first) mQueueChanged.notify_all();
}

// When it returns, jobs queued before the call have run: if another thread is running them, the
// lock makes this one wait.
void SMPDbUtil::flush() {
    std::lock_guard<std::recursive_mutex> statements(mStatementLock);
    runQueued();
}

// The caller must hold mStatementLock, which also guards mRunningQueued. Jobs run in the order
// they were queued, including those that a job adds on its way.
void SMPDbUtil::runQueued() {
    // A job's own statements come back here: they must not start the queue again.
    if (mRunningQueued) return;
    mRunningQueued = true;
    // Kept and put back at the end, since this may run inside a transaction that has already set
    // it.
    SMPDbUtil* const outer = tHolding;
    tHolding = this;
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> lock(mQueueLock);
            if (mQueue.empty()) break;
            // Taken out under the lock but run without it, so a job can call later() and other
            // threads can queue meanwhile.
            job = std::move(mQueue.front());
            mQueue.pop_front();
        }
        job();
    }
    tHolding = outer;
    mRunningQueued = false;
}

// Holds mQueueLock except while it works or waits. The condition is tested again before each
// sleep, so a job that arrived during a batch is seen even though later() sent no wake for it.
void SMPDbUtil::workerLoop() {
    std::unique_lock<std::mutex> lock(mQueueLock);
    for (;;) {
        mQueueChanged.wait(lock, [&] { return mStopWorker || !mQueue.empty() || mCheckpointWanted; });
        if (mStopWorker) return;
        if (!mQueue.empty()) {
            // Let a batch gather: many status changes then cost one commit. Nobody waits for it
            // (a reader runs what is queued itself).
            mQueueChanged.wait_for(lock, std::chrono::milliseconds(50), [&] { return mStopWorker; });
            if (mStopWorker) return;
            // Let go before the transaction takes mStatementLock: runQueued() takes the two in the
            // opposite order, and holding both here could deadlock.
            lock.unlock();
            {
                // Jobs queued 10 and 40 ms after the first fall within the 50 ms and share its
                // commit. A reader may have emptied the queue by now; the batch is then empty.
                Transaction batch(*this);
                runQueued();
            }
            lock.lock();
        }
        if (mCheckpointWanted) {
            // Cleared before the work, so a commit that asks again during the checkpoint gets
            // another round.
            mCheckpointWanted = false;
            lock.unlock();
            checkpoint();
            lock.lock();
        }
    }
}

void SMPDbUtil::checkpoint() {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mPathLock);
        path = databasePath;
    }
    // No path yet means that no database was opened through this object.
    if (path.empty()) return;
    // A connection of its own: the copy and its syncs run beside the statements of callers.
    sqlite3* db = nullptr;
    // Without the CREATE flag a file deleted meanwhile is not brought back as an empty one.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        // PASSIVE copies what it can without waiting for readers or writers; pages still in use
        // are left to a later checkpoint.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    // Needed after a failed open too, since SQLite usually hands back a handle even then.
    sqlite3_close_v2(db);
}

// SQLite calls this on the committing thread after a commit in WAL mode, with the number of pages
// now in the log. It just leaves a request for the worker, so the commit is not held up by the
// copying.
int SMPDbUtil::onWalCommit(void* self, sqlite3*, const char*, int pages) {
    auto* util = static_cast<SMPDbUtil*>(self);
    // At 999 pages nothing happens; from 1000 on each commit asks, until a checkpoint lets the log
    // start over.
    if (pages >= 1000) {
        std::lock_guard<std::mutex> lock(util->mQueueLock);
        util->mCheckpointWanted = true;
        if (!util->mWorker.joinable() && !util->mStopWorker) util->mWorker = std::thread([util] { util->workerLoop(); });
        util->mQueueChanged.notify_all();
    }
    // Any other result would be passed on as an error of the statement that committed.
    return SQLITE_OK;
}

void SMPDbUtil::setDatabasePathForTesting(const std::string& path) {
    std::lock_guard<std::recursive_mutex> statements(mStatementLock);
    {
        std::lock_guard<std::mutex> lock(mPathLock);
        databasePath = path;
    }
    // The next statement then opens the new path. Inside a transaction the old connection is kept,
    // and the file check in openConnection() makes the switch afterwards.
    if (mTransactionDepth == 0) closeConnection();
}

// Settles the default path on first use and keeps it. The folder is created on each call, because
// it can disappear while the program runs.
std::string SMPDbUtil::getDatabasePath() {
    std::lock_guard<std::mutex> lock(mPathLock);
    if (databasePath.empty()) {
        LwFileManager fm;
        const std::string folder = fm.getSpiderDbPath();
        core::files::createDirectory(folder, true);
        databasePath = folder + fm.getSpiderDbName();
    } else {
        core::files::createDirectory(core::files::deletingLastPathComponent(databasePath), true);
    }
    return databasePath;
}

void SMPDbUtil::closeConnection() { mConnection.reset(); }

void SMPDbUtil::releaseMemory() {
    // Does not wait: if another thread is using the connection, its cache is in use and this round
    // is skipped. The lock is recursive, so the attempt succeeds inside this thread's own
    // transaction, hence the depth check.
    std::unique_lock<std::recursive_mutex> statements(mStatementLock, std::try_to_lock);
    if (!statements.owns_lock() || mTransactionDepth > 0 || !mConnection) return;
    sqlite3_db_release_memory(mConnection->db);
}

// What statements use to reach the database; the caller must hold mStatementLock. While a job runs
// the queue is left alone.
SMPDbUtil::Connection* SMPDbUtil::connection() {
    Connection* c = openConnection();
    // Work queued earlier comes before this statement, so every reader sees it.
    if (c && !mRunningQueued) runQueued();
    return c;
}

SMPDbUtil::Connection* SMPDbUtil::openConnection() {
    // Swapping the connection in mid-transaction would lose the open BEGIN, so the file check is
    // skipped. The depth belongs to this thread, as mStatementLock keeps the others out.
    if (mConnection && mTransactionDepth > 0) return mConnection.get();
    std::string path;
    // With a connection open the path is read directly, which spares each statement the folder
    // creation in getDatabasePath().
    if (mConnection) {
        std::lock_guard<std::mutex> lock(mPathLock);
        path = databasePath;
    } else {
        path = getDatabasePath();
    }
    struct stat st {};
    if (mConnection) {
        // Still the file we opened? (The cache folder may have been cleared under us.)
        if (::stat(path.c_str(), &st) == 0 && st.st_dev == mConnection->device && st.st_ino == mConnection->inode) {
            return mConnection.get();
        }
        closeConnection();
        // Called for its effect on the disk: the folder may have gone together with the file.
        getDatabasePath();
    }
    // Made private to the user before SQLite opens it; its log files take the same mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    auto c = std::make_unique<Connection>();
    // On failure the destructor of c closes the handle, and mConnection stays empty, so the next
    // statement tries again.
    if (sqlite3_open_v2(path.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        KV_LOG("cannot open the transfer database");
        return nullptr;
    }
    ::chmod(path.c_str(), 0600);
    // Another process (a second engine on the same home) may hold the file for a moment.
    sqlite3_busy_timeout(c->db, 5000);
    sqlite3_exec(c->db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    // Checkpoints are the object's thread's (onWalCommit), never a committing caller's.
    sqlite3_wal_hook(c->db, &SMPDbUtil::onWalCommit, this);
    // If this fails, device and inode stay 0 and will not match, so the next statement outside a
    // transaction opens the file again.
    if (::stat(path.c_str(), &st) == 0) {
        c->device = st.st_dev;
        c->inode = st.st_ino;
    }
    mConnection = std::move(c);
    return mConnection.get();
}

// Takes mStatementLock for the whole life of the object, so other threads' statements wait until
// the commit. Nested transactions just raise the depth and join the outermost one.
SMPDbUtil::Transaction::Transaction(SMPDbUtil& db) : mDb(db), mOuter(tHolding) {
    mDb.mStatementLock.lock();
    tHolding = &mDb;
    if (mDb.mTransactionDepth++ > 0) return;
    mDb.mTransactionFailed = false;
    // openConnection() and not connection(), because the queue has to wait for BEGIN; run
    // afterwards, the queued jobs become part of this commit.
    Connection* c = mDb.openConnection();
    // IMMEDIATE takes the write lock at the start, so a competing process is met here and not
    // halfway through the statements.
    if (!c || sqlite3_exec(c->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The statements inside then run one by one, each its own commit.
        mDb.mTransactionFailed = true;
    }
    if (c && !mDb.mRunningQueued) mDb.runQueued();
}

SMPDbUtil::Transaction::~Transaction() {
    // Only the outermost object commits, and only if its BEGIN succeeded.
    if (--mDb.mTransactionDepth == 0 && !mDb.mTransactionFailed && mDb.mConnection) {
        sqlite3* db = mDb.mConnection->db;
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            KV_LOG("commit failed: %s", sqlite3_errmsg(db));
            // Ends the transaction after a failed commit; otherwise the next BEGIN on this
            // connection would fail. The changes made inside are lost.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    tHolding = mOuter;
    mDb.mStatementLock.unlock();
}

int SMPDbUtil::createDatabase() {
    std::lock_guard<std::recursive_mutex> lock(mStatementLock);
    BusyMark busy(mExecuting);
    Connection* c = connection();
    if (!c) return 1;
    char* err = nullptr;
    if (sqlite3_exec(c->db, kCreateScript, nullptr, nullptr, &err) != SQLITE_OK) {
        KV_LOG("create script: %s", err ? err : "?");
        sqlite3_free(err);
        // A script that stops after its BEGIN leaves autocommit off. At a depth above 0 the open
        // transaction is the caller's and must not be rolled back here.
        if (!sqlite3_get_autocommit(c->db) && mTransactionDepth == 0) {
            sqlite3_exec(c->db, "ROLLBACK;", nullptr, nullptr, nullptr);
        }
    }
    return 0;
}

// Answers 0 when the statement ran to its end, even if it changed no row, and 1 for every failure.
int SMPDbUtil::runWrite(const std::string& sql, const std::vector<DbValue>& args) {
    std::lock_guard<std::recursive_mutex> lock(mStatementLock);
    BusyMark busy(mExecuting);
    Connection* c = connection();
    if (!c) return 1;
    sqlite3_stmt* stmt = c->prepare(sql);
    if (!stmt) return 1;
    // Declared after the lock, so the statement is reset before another thread can get at it.
    StatementUse use{stmt};
    bindAll(stmt, args);
    return sqlite3_step(stmt) == SQLITE_DONE ? 0 : 1;
}

int SMPDbUtil::insert(const DbOperationDelegate& mapper) {
    const auto fields = mapper.fields();
    std::string marks;
    for (size_t i = 0; i < fields.size(); ++i) marks += i ? ", ?" : "?";
    // The tables of the create script are unique by id alone, so for a mapper that does not list
    // id this adds a row and replaces none.
    const std::string sql = "INSERT OR REPLACE INTO " + mapper.tableName() + " (" + retriveSqlString(fields) +
                            ") VALUES (" + marks + ")";
    return runWrite(sql, mapper.values());
}

int SMPDbUtil::deleteRows(const DbOperationDelegate& mapper, const DbCondition& condition) {
    return runWrite("DELETE FROM " + mapper.tableName() + whereClause(condition), condition.args);
}

int SMPDbUtil::update(const DbOperationDelegate& mapper, const DbCondition& condition) {
    const auto fields = mapper.fields();
    std::string sets;
    for (size_t i = 0; i < fields.size(); ++i) sets += (i ? ", " : "") + fields[i] + " = ?";
    std::vector<DbValue> args = mapper.values();
    // Condition values follow the column values because WHERE follows SET: ten fileInfo columns
    // take marks 1 to 10, name and task id take 11 and 12.
    args.insert(args.end(), condition.args.begin(), condition.args.end());
    return runWrite("UPDATE " + mapper.tableName() + " SET " + sets + whereClause(condition), args);
}

int SMPDbUtil::updateColumns(const DbOperationDelegate& mapper, const std::vector<std::string>& columns,
                             const std::vector<DbValue>& values, const DbCondition& condition) {
    if (columns.empty() || columns.size() != values.size()) return 1;
    const auto fields = mapper.fields();
    std::string sets;
    for (size_t i = 0; i < columns.size(); ++i) {
        // The names go into the SQL text, so only columns that the mapper declares are let
        // through; any other ends the call with 1 before a statement runs.
        if (std::find(fields.begin(), fields.end(), columns[i]) == fields.end()) return 1;
        sets += (i ? ", " : "") + columns[i] + " = ?";
    }
    std::vector<DbValue> args = values;
    args.insert(args.end(), condition.args.begin(), condition.args.end());
    return runWrite("UPDATE " + mapper.tableName() + " SET " + sets + whereClause(condition), args);
}

// Copies the complete result into memory, so callers hold no statement or lock while they work
// through the rows.
std::optional<std::vector<DbRow>> SMPDbUtil::runSelect(const std::string& sql, const std::vector<DbValue>& args) {
    std::lock_guard<std::recursive_mutex> lock(mStatementLock);
    BusyMark busy(mExecuting);
    Connection* c = connection();
    if (!c) return std::nullopt;
    sqlite3_stmt* stmt = c->prepare(sql);
    if (!stmt) return std::nullopt;
    StatementUse use{stmt};
    bindAll(stmt, args);
    std::vector<DbRow> rows;
    const int n = sqlite3_column_count(stmt);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.emplace_back(sqlite3_column_name(stmt, i));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        DbRow row;
        row.names = names;
        row.values.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER: row.values.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt, i))); break;
                case SQLITE_FLOAT: row.values.emplace_back(sqlite3_column_double(stmt, i)); break;
                case SQLITE_NULL: row.values.emplace_back(std::monostate{}); break;
                default: {
                    // The text is fetched before its length, as SQLite asks for: the first call
                    // may convert the value, and the byte count must be that of the converted
                    // text. Blobs come through here as well.
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                    row.values.emplace_back(std::string(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    // An error midway answers nullopt and not the rows read so far, so a partial list cannot pass
    // for a complete one.
    if (rc != SQLITE_DONE) return std::nullopt;
    return rows;
}

std::optional<std::vector<DbRow>> SMPDbUtil::select(const DbOperationDelegate& mapper, const DbCondition& condition) {
    return runSelect("SELECT * FROM " + mapper.tableName() + whereClause(condition) + " ORDER BY id ASC",
                     condition.args);
}

// One row per distinct value, the one with the highest id: ids 1, 2, 3 with values a, a, b give
// rows 2 and 3. Rows with NULL in the column form one group.
std::optional<std::vector<DbRow>> SMPDbUtil::selectDistinctByField(const DbOperationDelegate& mapper,
                                                                   const std::string& column) {
    const auto fields = mapper.fields();
    if (std::find(fields.begin(), fields.end(), column) == fields.end()) return std::nullopt;
    const std::string t = mapper.tableName();
    return runSelect("SELECT * FROM " + t + " WHERE id IN (SELECT MAX(id) FROM " + t + " GROUP BY " + column +
                         ") ORDER BY id ASC",
                     {});
}

// Adds many rows with one statement text and one commit. Empty input answers 1; refused names and
// database failures answer 20.
int SMPDbUtil::insertSet(const std::string& table, const std::vector<std::string>& fields,
                         const std::vector<std::vector<DbValue>>& valueSets) {
    if (valueSets.empty() || fields.empty()) return 1;
    if (!isIdentifier(table) || !std::all_of(fields.begin(), fields.end(), isIdentifier)) return 20;
    std::string marks;
    for (size_t i = 0; i < fields.size(); ++i) marks += i ? ", ?" : "?";
    const std::string sql = "INSERT INTO " + table + " (" + retriveSqlString(fields) + ") VALUES (" + marks + ")";
    // Also holds mStatementLock, which the statements below rely on.
    Transaction transaction(*this);
    BusyMark busy(mExecuting);
    Connection* c = connection();
    if (!c) return 20;
    int last = SQLITE_ERROR;
    for (const auto& set : valueSets) {
        // Prepared in the first round and found in the cache after that; use resets it at the end
        // of each round so that it can be bound again.
        sqlite3_stmt* stmt = c->prepare(sql);
        if (!stmt) return 20;
        StatementUse use{stmt};
        bindAll(stmt, set);
        last = sqlite3_step(stmt);
    }
    return last == SQLITE_DONE ? 0 : 20;
}

// Joins names with commas after a leading space: a and b give " a, b". Nothing is quoted, so the
// names must be plain identifiers.
std::string SMPDbUtil::retriveSqlString(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : " ") + names[i];
    return out;
}
