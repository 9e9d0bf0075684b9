/*
 * Keeps each account's tree of files and folders in an SQLite database, and the file bodies beside
 * it as blobs named by content identifier, so that several nodes can share one blob. addFile
 * records a pending node and a waiting transaction, receiveBody streams the body into the incoming
 * folder, hashes it, moves it among the blobs and marks both rows complete, and query and
 * bodyOfNode read the outcome. The methods share one connection under mMutex: public ones take the
 * lock themselves, and those ending in Locked need it held. Which uploads wait or are arriving is
 * also kept in memory, so that stalled ones can be dropped during later calls; opening the store
 * drops all that an earlier run left pending.
 */
#include "services/cloud/DiskStore.h"

#include "services/cloud/PrivateFiles.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace cloudsvc {

namespace {

namespace fs = std::filesystem;

// A prepared statement that finalises itself; every value is bound, never formatted in.
class Stmt {
public:
    // A failed prepare leaves the handle null; step and run then return false, and finalising null
    // does nothing.
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &mStmt, nullptr); }
    ~Stmt() { sqlite3_finalize(mStmt); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt& bind(int i, const std::string& s) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as parentOf(path) can
        // be bound. Parameters count from 1, result columns from 0.
        sqlite3_bind_text(mStmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bind(int i, int64_t v) {
        sqlite3_bind_int64(mStmt, i, v);
        return *this;
    }
    // False means either no more rows or an error; callers treat the two alike.
    bool step() { return mStmt && sqlite3_step(mStmt) == SQLITE_ROW; }
    bool run() {
        if (!mStmt) return false;
        int rc = sqlite3_step(mStmt);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    // SQL NULL becomes an empty string. The text is copied because SQLite's pointer lasts only
    // until the next step.
    std::string text(int col) const {
        const unsigned char* t = sqlite3_column_text(mStmt, col);
        return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(mStmt, col)) : std::string();
    }
    int64_t integer(int col) const { return sqlite3_column_int64(mStmt, col); }

private:
    sqlite3_stmt* mStmt = nullptr;
};

// readNode reads these by position, so the order here and the indices there must change together.
constexpr const char* kNodeColumns =
    "path,name,type,revision,gcid,cid,size,section,status,nodeid";

DiskNode readNode(const Stmt& s) {
    DiskNode n;
    n.path = s.text(0);
    n.name = s.text(1);
    n.type = static_cast<int>(s.integer(2));
    n.revision = s.integer(3);
    n.gcid = s.text(4);
    n.cid = s.text(5);
    n.size = static_cast<uint64_t>(s.integer(6));
    n.section = s.text(7);
    n.status = static_cast<int>(s.integer(8));
    n.nodeId = s.text(9);
    return n;
}

// Two lowercase digits for each byte: 16 bytes give the 32 characters that the node routes match,
// and a byte 0xAF becomes "af".
std::string randomHex(size_t bytes) {
    std::vector<unsigned char> b(bytes);
    RAND_bytes(b.data(), static_cast<int>(b.size()));
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// "/a/b" gives "/a", and "/a" gives "/". Repeated calls therefore always reach "/", which ends the
// loops that collect parent folders.
std::string parentOf(const std::string& path) {
    auto pos = path.rfind('/');
    if (pos == 0 || pos == std::string::npos) return "/";
    return path.substr(0, pos);
}

std::string nameOf(const std::string& path) {
    auto pos = path.rfind('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// "/a" -> "/a/", "/" -> "/": the prefix every descendant's path starts with.
std::string subtreePrefix(const std::string& path) { return path == "/" ? path : path + "/"; }

// False when s is shorter than p. Callers pass a subtreePrefix with its closing slash, so "/ab" is
// not taken to lie below "/a".
bool hasPrefix(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

}  // namespace

// Raises the peak without a lock. If another thread changes it first, the exchange fails and
// reloads most: with now at 3 and a peak just raised to 4, the loop ends and 4 stays.
DiskStore::BodyInFlight::BodyInFlight(DiskStore& store) : mStore(store) {
    const int now = ++mStore.mBodiesNow;
    int most = mStore.mBodiesMost.load();
    while (now > most && !mStore.mBodiesMost.compare_exchange_weak(most, now)) {
    }
}

DiskStore::BodyInFlight::~BodyInFlight() { --mStore.mBodiesNow; }

// The order matters: folders first, then the database file, then the tables, and the clean-up last
// because it reads them.
DiskStore::DiskStore(std::string dataDir) : mDir(std::move(dataDir)) {
    makePrivateDirs(mDir + "/blobs");
    makePrivateDirs(mDir + "/incoming");
    // Made 0600 before SQLite opens it; its journal files take the same mode.
    makePrivateFile(mDir + "/disk.db");
    sqlite3_open_v2((mDir + "/disk.db").c_str(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                    nullptr);
    // With a write-ahead log and NORMAL syncing, a power cut may lose the latest commits but does
    // not damage the database.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // The key on account and path allows one node for each path, and insertLocked relies on it to
    // replace. The parent is stored besides the path so that children can be found through an
    // index. The root has no row.
    exec("CREATE TABLE IF NOT EXISTS nodes (account TEXT NOT NULL, path TEXT NOT NULL, parent TEXT NOT NULL,"
         " name TEXT NOT NULL, type INTEGER NOT NULL, revision INTEGER NOT NULL, gcid TEXT, cid TEXT,"
         " size INTEGER NOT NULL DEFAULT 0, section TEXT, status INTEGER NOT NULL DEFAULT 0, nodeid TEXT NOT NULL,"
         " PRIMARY KEY (account, path))");
    exec("CREATE INDEX IF NOT EXISTS nodes_parent ON nodes (account, parent)");
    // Node ids are unique across accounts, since bodyOfNode looks a node up by its id alone.
    exec("CREATE UNIQUE INDEX IF NOT EXISTS nodes_nodeid ON nodes (nodeid)");
    exec("CREATE TABLE IF NOT EXISTS revisions (account TEXT PRIMARY KEY, revision INTEGER NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS transactions (id TEXT PRIMARY KEY, account TEXT NOT NULL, path TEXT NOT NULL,"
         " nodeid TEXT NOT NULL, size INTEGER NOT NULL, cid TEXT, state INTEGER NOT NULL)");
    removeInterruptedUploads();
}

// The steady clock keeps changes of the system time from expiring uploads. Call it with mMutex
// held, as setClockForTesting replaces mClock under that lock.
DiskStore::TimePoint DiskStore::now() const { return mClock ? mClock() : std::chrono::steady_clock::now(); }

void DiskStore::setClockForTesting(std::function<TimePoint()> clock) {
    std::lock_guard<std::mutex> lock(mMutex);
    mClock = std::move(clock);
}

// Gives up one upload: its pending node goes and its transaction becomes failed. A transaction in
// any other state is left as it is. The caller holds the lock and has opened the SQL transaction.
void DiskStore::abandonLocked(const std::string& transactionId) {
    Stmt s(mDb, "SELECT account, nodeid FROM transactions WHERE id = ?1 AND state = ?2");
    s.bind(1, transactionId).bind(2, int64_t{kUploadWaiting});
    if (s.step()) {
        const std::string account = s.text(0);
        // Matching on node id finds the node even after a move, and the status test spares one
        // whose body is complete.
        Stmt d(mDb, "DELETE FROM nodes WHERE nodeid = ?1 AND status = ?2");
        d.bind(1, s.text(1)).bind(2, int64_t{kPendingStatus}).run();
        // Must come right after the DELETE, since sqlite3_changes speaks of the latest change
        // only. The revision moves only if a node really went.
        if (sqlite3_changes(mDb) > 0) nextRevisionLocked(account);
        Stmt t(mDb, "UPDATE transactions SET state = ?1 WHERE id = ?2");
        t.bind(1, int64_t{kUploadFailed}).bind(2, transactionId).run();
    }
    // Done even when the row was no longer waiting, so the stall check does not meet the id again.
    mWaiting.erase(transactionId);
}

void DiskStore::removeInterruptedUploads() {
    // No body of this store's life is arriving yet: what the incoming folder holds was cut off.
    std::error_code ec;
    // The error code keeps a folder that cannot be read or emptied from throwing and stopping the
    // start.
    for (const auto& entry : fs::directory_iterator(mDir + "/incoming", ec)) fs::remove_all(entry.path(), ec);
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> waiting;
    {
        // The ids are collected and the statement closed before abandonLocked changes the same
        // rows.
        Stmt s(mDb, "SELECT id FROM transactions WHERE state = ?1");
        s.bind(1, int64_t{kUploadWaiting});
        while (s.step()) waiting.push_back(s.text(0));
    }
    exec("BEGIN");
    for (const auto& id : waiting) abandonLocked(id);
    // A waiting file whose transaction went some other way can never complete either.
    std::vector<std::string> accounts;
    {
        // The accounts are read before the delete below, which would leave no trace of whose
        // revision has to move.
        Stmt s(mDb, "SELECT DISTINCT account FROM nodes WHERE status = ?1");
        s.bind(1, int64_t{kPendingStatus});
        while (s.step()) accounts.push_back(s.text(0));
    }
    Stmt d(mDb, "DELETE FROM nodes WHERE status = ?1");
    d.bind(1, int64_t{kPendingStatus}).run();
    for (const auto& account : accounts) nextRevisionLocked(account);
    exec("COMMIT");
}

// Drops uploads that have waited for the limit or longer with no body arriving. Callers run it
// under the lock and before their own BEGIN, because SQLite refuses a BEGIN inside an open
// transaction.
void DiskStore::removeStalledUploadsLocked() {
    const TimePoint t = now();
    std::vector<std::string> stalled;
    for (const auto& [id, since] : mWaiting) {
        // Ids are only collected here: abandonLocked erases from mWaiting, which would break this
        // loop's iterator. A body now arriving is spared however long it takes.
        if (!mReceiving.count(id) && t - since >= kUploadStallLimit) stalled.push_back(id);
    }
    if (stalled.empty()) return;
    exec("BEGIN");
    for (const auto& id : stalled) abandonLocked(id);
    exec("COMMIT");
}

DiskStore::~DiskStore() { sqlite3_close(mDb); }

bool DiskStore::exec(const char* sql) { return sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Gives the single spelling under which a path is stored. "/a/b//" becomes "/a/b" and "///"
// becomes "/", while "a", "/a//b" and "/a/../b" are refused.
std::optional<std::string> DiskStore::normalise(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/") return p;
    size_t start = 1;
    // For "/a/b" the parts are [1,2) and [3,4); start then becomes 5, past the length of 4, and
    // the loop ends.
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string comp = p.substr(start, end - start);
        if (comp.empty() || comp == "." || comp == "..") return std::nullopt;
        start = end + 1;
    }
    return p;
}

// Upper case only, so callers convert first. Text that passes holds no slash or dot, so blobPath
// cannot lead out of the blobs folder.
bool DiskStore::isCid(const std::string& text) {
    return text.size() == 40 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Pass only text that satisfies isCid or comes from fileCid.
std::string DiskStore::blobPath(const std::string& cid) const { return mDir + "/blobs/" + cid; }

// The first call for an account gives 1, each later one adds 1. Called inside a transaction, a
// ROLLBACK takes the step back as well.
int64_t DiskStore::nextRevisionLocked(const std::string& account) {
    Stmt up(mDb, "INSERT INTO revisions (account, revision) VALUES (?1, 1)"
                 " ON CONFLICT(account) DO UPDATE SET revision = revision + 1");
    up.bind(1, account).run();
    Stmt get(mDb, "SELECT revision FROM revisions WHERE account = ?1");
    get.bind(1, account);
    return get.step() ? get.integer(0) : 1;
}

std::optional<DiskNode> DiskStore::findLocked(const std::string& account, const std::string& path) {
    std::string sql = std::string("SELECT ") + kNodeColumns + " FROM nodes WHERE account = ?1 AND path = ?2";
    Stmt s(mDb, sql.c_str());
    s.bind(1, account).bind(2, path);
    if (!s.step()) return std::nullopt;
    DiskNode n = readNode(s);
    return n;
}

bool DiskStore::isFolderLocked(const std::string& account, const std::string& path) {
    // The root has no row, so findLocked would not find it.
    if (path == "/") return true;
    auto n = findLocked(account, path);
    return n && n->type == 2;
}

// Counts direct children by type, including files still pending. A type without children yields no
// row and leaves its field unchanged.
void DiskStore::fillCountsLocked(const std::string& account, DiskNode& n) {
    if (n.type != 2) return;
    Stmt s(mDb, "SELECT type, COUNT(*) FROM nodes WHERE account = ?1 AND parent = ?2 GROUP BY type");
    s.bind(1, account).bind(2, n.path);
    while (s.step()) {
        if (s.integer(0) == 2) n.numDirs = static_cast<int>(s.integer(1));
        else n.numFiles = static_cast<int>(s.integer(1));
    }
}

void DiskStore::insertLocked(const std::string& account, const DiskNode& n) {
    // REPLACE also removes any row with the same account and path or the same node id, instead of
    // failing.
    Stmt s(mDb, "INSERT OR REPLACE INTO nodes (account,path,parent,name,type,revision,gcid,cid,size,section,status,nodeid)"
                " VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)");
    s.bind(1, account).bind(2, n.path).bind(3, parentOf(n.path)).bind(4, n.name).bind(5, int64_t{n.type});
    s.bind(6, n.revision).bind(7, n.gcid).bind(8, n.cid).bind(9, static_cast<int64_t>(n.size));
    s.bind(10, n.section).bind(11, int64_t{n.status}).bind(12, n.nodeId);
    s.run();
}

// Removes rows only. The blobs stay, as copies or other accounts may refer to the same content.
void DiskStore::deleteTreeLocked(const std::string& account, const std::string& path) {
    std::string prefix = subtreePrefix(path);
    // substr is used instead of LIKE so that '%' and '_' in names stand for themselves and case
    // counts. For "/a" the prefix "/a/" takes "/a/x" but leaves "/ab".
    Stmt s(mDb, "DELETE FROM nodes WHERE account = ?1 AND (path = ?2 OR substr(path, 1, length(?3)) = ?3)");
    s.bind(1, account).bind(2, path).bind(3, prefix).run();
}

// Fills one page of a folder and the count of all its children. False means a bad path or no such
// folder, with total 0 and out empty; an existing empty folder gives true.
bool DiskStore::list(const std::string& account, const std::string& folder, int offset, int max, int& total,
                     std::vector<DiskNode>& out) {
    out.clear();
    total = 0;
    auto p = normalise(folder);
    if (!p) return false;
    std::lock_guard<std::mutex> lock(mMutex);
    // Runs before the count, so that total and the rows agree on which uploads are gone.
    removeStalledUploadsLocked();
    if (!isFolderLocked(account, *p)) return false;
    {
        Stmt c(mDb, "SELECT COUNT(*) FROM nodes WHERE account = ?1 AND parent = ?2 AND path != '/'");
        c.bind(1, account).bind(2, *p);
        if (c.step()) total = static_cast<int>(c.integer(0));
    }
    // Folders are type 2 and files type 1, so descending type puts folders first, each group
    // sorted by name.
    std::string sql = std::string("SELECT ") + kNodeColumns +
                      " FROM nodes WHERE account = ?1 AND parent = ?2 ORDER BY type DESC, name ASC LIMIT ?3 OFFSET ?4";
    Stmt s(mDb, sql.c_str());
    // SQLite reads LIMIT -1 as no limit, so any negative max lists everything; a negative offset
    // starts at the first row.
    s.bind(1, account).bind(2, *p).bind(3, int64_t{max < 0 ? -1 : max}).bind(4, int64_t{offset < 0 ? 0 : offset});
    while (s.step()) out.push_back(readNode(s));
    for (auto& n : out) fillCountsLocked(account, n);
    return true;
}

std::optional<DiskNode> DiskStore::stat(const std::string& account, const std::string& path) {
    auto p = normalise(path);
    if (!p) return std::nullopt;
    std::lock_guard<std::mutex> lock(mMutex);
    removeStalledUploadsLocked();
    // The root is built here because it has no row. Its id "root" is not 32 hex digits, so no file
    // route matches it.
    if (*p == "/") {
        DiskNode root;
        root.path = "/";
        root.name = "";
        root.type = 2;
        root.nodeId = "root";
        fillCountsLocked(account, root);
        return root;
    }
    auto n = findLocked(account, *p);
    if (n) fillCountsLocked(account, *n);
    return n;
}

// Makes the folder and any missing parents in one transaction, so either all of them appear or
// none.
int DiskStore::makeDir(const std::string& account, const std::string& path) {
    auto p = normalise(path);
    if (!p || *p == "/") return kBadPath;
    std::lock_guard<std::mutex> lock(mMutex);
    // The answer is the same whether a folder or a file holds the path.
    if (findLocked(account, *p)) return kExists;
    // Intermediate folders are made as needed, as the make-folder page expects of a deep path.
    std::vector<std::string> chain;
    // "/a/b/c" gives "/a/b/c", "/a/b", "/a". The loop below walks this backwards, so each parent
    // is made before its child.
    for (std::string cur = *p; cur != "/"; cur = parentOf(cur)) chain.push_back(cur);
    exec("BEGIN");
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto existing = findLocked(account, *it);
        if (existing) {
            if (existing->type != 2) {
                // Undoes what was done and also closes the transaction; left open, it would make
                // the next BEGIN fail.
                exec("ROLLBACK");
                return kNotFolder;
            }
            continue;
        }
        DiskNode n;
        n.path = *it;
        n.name = nameOf(*it);
        n.type = 2;
        // Each new folder takes its own revision: three folders made at revision 7 get 8, 9 and
        // 10.
        n.revision = nextRevisionLocked(account);
        n.nodeId = randomHex(16);
        insertLocked(account, n);
    }
    exec("COMMIT");
    return kOk;
}

// Removes a node with everything below it. Without recursive, a folder that has children is
// refused with kNotFolder, while an empty one goes.
int DiskStore::remove(const std::string& account, const std::string& path, bool recursive) {
    auto p = normalise(path);
    if (!p || *p == "/") return kBadPath;
    std::lock_guard<std::mutex> lock(mMutex);
    auto n = findLocked(account, *p);
    if (!n) return kNotFound;
    if (n->type == 2 && !recursive) {
        Stmt c(mDb, "SELECT COUNT(*) FROM nodes WHERE account = ?1 AND parent = ?2");
        c.bind(1, account).bind(2, *p);
        if (c.step() && c.integer(0) > 0) return kNotFolder;
    }
    exec("BEGIN");
    deleteTreeLocked(account, *p);
    nextRevisionLocked(account);
    exec("COMMIT");
    return kOk;
}

// Renames rows only: no blob is touched and node ids stay, so URLs keep working and an upload
// under way still finds its node.
int DiskStore::move(const std::string& account, const std::string& from, const std::string& to, bool overwrite) {
    auto src = normalise(from);
    auto dst = normalise(to);
    if (!src || !dst || *src == "/" || *dst == "/") return kBadPath;
    // Moving a node onto itself succeeds without a lookup or a new revision; copy refuses the same
    // request.
    if (*src == *dst) return kOk;
    // "/a" cannot go to "/a/b", but "/ab" is fine because the prefix ends in a slash.
    if (hasPrefix(*dst, subtreePrefix(*src))) return kIntoItself;
    std::lock_guard<std::mutex> lock(mMutex);
    if (!findLocked(account, *src)) return kNotFound;
    // Unlike makeDir and addFile, a move does not make missing parents.
    if (!isFolderLocked(account, parentOf(*dst))) return kNoParent;
    if (findLocked(account, *dst)) {
        if (!overwrite) return kExists;
    }
    exec("BEGIN");
    deleteTreeLocked(account, *dst);
    std::string prefix = subtreePrefix(*src);
    std::vector<std::string> paths;
    {
        // All paths are read before the first update, since the updates change the column this
        // query matches on.
        Stmt s(mDb, "SELECT path FROM nodes WHERE account = ?1 AND (path = ?2 OR substr(path, 1, length(?3)) = ?3)");
        s.bind(1, account).bind(2, *src).bind(3, prefix);
        while (s.step()) paths.push_back(s.text(0));
    }
    // One revision serves all the nodes moved together.
    int64_t rev = nextRevisionLocked(account);
    for (const auto& old : paths) {
        // Swaps the leading part: moving "/a" to "/b/c" turns "/a/x" into "/b/c" plus "/x". For
        // the moved node itself the rest is empty.
        std::string now = *dst + old.substr(src->size());
        Stmt u(mDb, "UPDATE nodes SET path = ?1, parent = ?2, name = ?3, revision = ?4 WHERE account = ?5 AND path = ?6");
        u.bind(1, now).bind(2, parentOf(now)).bind(3, nameOf(now)).bind(4, rev).bind(5, account).bind(6, old).run();
    }
    // Lets queryByPath find a moved file's upload under its new path.
    Stmt t(mDb, "UPDATE transactions SET path = ?1 WHERE account = ?2 AND path = ?3");
    t.bind(1, *dst).bind(2, account).bind(3, *src).run();
    exec("COMMIT");
    return kOk;
}

// Adds new rows that carry the same content identifiers, so a copy costs no blob space. A target
// equal to the source or below it is refused.
int DiskStore::copy(const std::string& account, const std::string& from, const std::string& to, bool overwrite) {
    auto src = normalise(from);
    auto dst = normalise(to);
    if (!src || !dst || *src == "/" || *dst == "/") return kBadPath;
    if (*src == *dst || hasPrefix(*dst, subtreePrefix(*src))) return kIntoItself;
    std::lock_guard<std::mutex> lock(mMutex);
    if (!findLocked(account, *src)) return kNotFound;
    if (!isFolderLocked(account, parentOf(*dst))) return kNoParent;
    if (findLocked(account, *dst) && !overwrite) return kExists;
    exec("BEGIN");
    deleteTreeLocked(account, *dst);
    std::vector<DiskNode> nodes;
    {
        // The source rows are read in full before any insert, so new rows cannot turn up in the
        // same query.
        std::string sql = std::string("SELECT ") + kNodeColumns +
                          " FROM nodes WHERE account = ?1 AND (path = ?2 OR substr(path, 1, length(?3)) = ?3)";
        Stmt s(mDb, sql.c_str());
        s.bind(1, account).bind(2, *src).bind(3, subtreePrefix(*src));
        while (s.step()) nodes.push_back(readNode(s));
    }
    int64_t rev = nextRevisionLocked(account);
    for (auto n : nodes) {
        if (n.status == kPendingStatus) continue;  // a body still on its way belongs to its own path only
        n.path = *dst + n.path.substr(src->size());
        n.name = nameOf(n.path);
        n.revision = rev;
        // A fresh id is required: with the old one, insertLocked's REPLACE would delete the source
        // row.
        n.nodeId = randomHex(16);
        insertLocked(account, n);
    }
    exec("COMMIT");
    return kOk;
}

// Records a file and tells the caller whether its body must be sent. The old node, missing
// parents, new node and transaction change in one SQL transaction. The content counts as present
// only for an empty file or one this account already holds.
UploadGrant DiskStore::addFile(const std::string& account, const std::string& path, const std::string& cid,
                               const std::string& gcid, uint64_t size, bool overwrite) {
    UploadGrant g;
    auto p = normalise(path);
    g.path = path;
    if (!p || *p == "/") {
        g.status = kBadPath;
        return g;
    }
    g.path = *p;
    std::lock_guard<std::mutex> lock(mMutex);
    removeStalledUploadsLocked();
    auto existing = findLocked(account, *p);
    // A folder is never replaced by a file, even when overwrite is set.
    if (existing && (existing->type == 2 || !overwrite)) {
        g.status = kExists;
        return g;
    }
    // Missing parent folders are made: the phone uploads into fixed folders it never creates.
    std::vector<std::string> chain;
    // Starts at the parent, so a file directly in the root yields an empty chain.
    for (std::string cur = parentOf(*p); cur != "/"; cur = parentOf(cur)) chain.push_back(cur);
    exec("BEGIN");
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto f = findLocked(account, *it);
        if (f) {
            if (f->type != 2) {
                exec("ROLLBACK");
                g.status = kNotFolder;
                return g;
            }
            continue;
        }
        DiskNode d;
        d.path = *it;
        d.name = nameOf(*it);
        d.type = 2;
        d.revision = nextRevisionLocked(account);
        d.nodeId = randomHex(16);
        insertLocked(account, d);
    }
    std::string upperCid;
    // Blob names and the cid column use upper case, so an identifier sent in lower case would
    // otherwise match nothing.
    for (char c : cid) upperCid += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    bool known = false;
    if (size == 0) {
        // An empty body needs no transfer: make it on the spot.
        upperCid = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";
        std::string bp = blobPath(upperCid);
        // bodyOfNode wants a real file even for zero bytes. One empty blob serves all empty files.
        if (!fs::exists(bp)) {
            int fd = openPrivate(bp, O_WRONLY);
            if (fd >= 0) ::close(fd);
        }
        known = true;
    } else if (isCid(upperCid)) {
        // Content is known only when this account already holds it whole: knowing another
        // account's content identifier and size never hands over that account's file.
        Stmt held(mDb, "SELECT 1 FROM nodes WHERE account = ?1 AND cid = ?2 AND size = ?3 AND type = 1 AND status = 0 "
                       "LIMIT 1");
        held.bind(1, account).bind(2, upperCid).bind(3, static_cast<int64_t>(size));
        std::error_code ec;
        auto bp = blobPath(upperCid);
        // The row alone is not enough: the blob must exist with exactly this size. If either test
        // fails, the client is asked for the body.
        known = held.step() && fs::is_regular_file(bp, ec) && fs::file_size(bp, ec) == size;
    } else {
        upperCid.clear();  // not a content identifier: it names no stored body
    }
    DiskNode n;
    n.path = *p;
    n.name = nameOf(*p);
    n.type = 1;
    n.revision = nextRevisionLocked(account);
    n.size = size;
    n.section = "s1";
    n.nodeId = randomHex(16);
    n.cid = upperCid;
    // A complete file carries the same value in cid and gcid, here as after an upload. A pending
    // one keeps the client's gcid until receiveBody replaces it.
    n.gcid = known ? upperCid : gcid;
    n.status = known ? 0 : kPendingStatus;
    // The replaced file's row goes now, before the new body arrives, and its node id with it.
    if (existing) deleteTreeLocked(account, *p);
    insertLocked(account, n);
    g.transactionId = randomHex(16);
    g.nodeId = n.nodeId;
    g.needUpload = !known;
    // Content already held gets a transaction too, complete from the start, so a client can query
    // it like any other.
    Stmt t(mDb, "INSERT INTO transactions (id, account, path, nodeid, size, cid, state) VALUES (?1,?2,?3,?4,?5,?6,?7)");
    t.bind(1, g.transactionId).bind(2, account).bind(3, *p).bind(4, n.nodeId).bind(5, static_cast<int64_t>(size));
    t.bind(6, upperCid).bind(7, int64_t{known ? kUploadComplete : kUploadWaiting}).run();
    exec("COMMIT");
    // The stall is timed in memory only. After a restart nothing is left to time, as opening the
    // store abandons the waiting uploads.
    if (!known) mWaiting[g.transactionId] = now();
    g.status = kOk;
    return g;
}

// Works in three stages: check and claim the transaction under the lock, stream and hash without
// it so that other calls can go on, then lock again to mark the rows complete. Returns an HTTP
// status. After a failed body the transaction still waits, so the client may try again.
int DiskStore::receiveBody(const std::string& account, const std::string& transactionId, const std::string& nodeId,
                           uint64_t declaredSize,
                           const std::function<bool(const std::function<bool(const char*, size_t)>&)>& read) {
    uint64_t expected = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        removeStalledUploadsLocked();
        Stmt s(mDb, "SELECT account, nodeid, size, state FROM transactions WHERE id = ?1");
        s.bind(1, transactionId);
        if (!s.step()) return 404;
        if (s.text(0) != account || s.text(1) != nodeId) return 403;
        // Complete, or already being received, is 409; an abandoned transaction is 404 like an
        // unknown one.
        if (s.integer(3) == kUploadComplete) return 409;
        if (s.integer(3) != kUploadWaiting) return 404;
        if (mReceiving.count(transactionId)) return 409;
        expected = static_cast<uint64_t>(s.integer(2));
        if (declaredSize != expected) return 400;
        // Claimed under the same lock as the checks, so two requests for one transaction cannot
        // both go on. It also shields the upload from the stall check.
        mReceiving.insert(transactionId);
    }
    // However the body ends, the transaction is no longer arriving; one that still waits counts
    // its stall from now.
    struct Arrival {
        DiskStore& store;
        const std::string& id;
        // Takes the mutex itself. The lock near the end of receiveBody is declared after arrival
        // and so is released first; otherwise this would deadlock.
        ~Arrival() {
            std::lock_guard<std::mutex> lock(store.mMutex);
            store.mReceiving.erase(id);
            // After success the entry is already erased, so only an upload that failed starts a
            // new wait.
            auto it = store.mWaiting.find(id);
            if (it != store.mWaiting.end()) it->second = store.now();
        }
    } arrival{*this, transactionId};
    // The id was found in the table, so it is one that addFile made, and the claim gives this
    // request the file to itself.
    std::string part = mDir + "/incoming/" + transactionId + ".part";
    FILE* f = fopenPrivate(part, "w");
    if (!f) return 500;
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    uint64_t got = 0;
    bool writeOk = true;
    bool complete = read([&](const char* data, size_t len) {
        got += len;
        // Stops at the first chunk that goes too far, before writing it: with 100 expected, chunks
        // of 60 and 50 end at 110.
        if (got > expected) return false;
        if (std::fwrite(data, 1, len, f) != len) writeOk = false;
        return writeOk;
    });
    // fclose flushes the 1 MiB buffer, so a full disk may show only here. It stands first in the
    // condition so that the file is closed even after a failed write.
    writeOk = (std::fclose(f) == 0) && writeOk;
    if (!complete || !writeOk || got != expected) {
        ::unlink(part.c_str());
        // A failed write is the server's fault, 500; a body cut short or too long is the client's,
        // 400.
        return (!writeOk) ? 500 : 400;
    }
    // The identifier comes from the bytes received; the one the client named is not used.
    auto cid = fileCid(part);
    if (!cid) {
        ::unlink(part.c_str());
        return 500;
    }
    std::string bp = blobPath(*cid);
    std::error_code ec;
    // A blob with this identifier is already stored, so the new node shares it.
    if (fs::exists(bp, ec)) {
        ::unlink(part.c_str());
    } else {
        fs::rename(part, bp, ec);
        if (ec) {
            ::unlink(part.c_str());
            return 500;
        }
    }
    // The blob is in place before any row says so. A crash in between leaves an unused file, not a
    // complete node without a body.
    std::lock_guard<std::mutex> lock(mMutex);
    exec("BEGIN");
    // Found by node id, so a file moved during its upload is completed at its new path.
    Stmt n(mDb, "UPDATE nodes SET status = 0, cid = ?1, gcid = ?1 WHERE nodeid = ?2");
    n.bind(1, *cid).bind(2, nodeId).run();
    Stmt t(mDb, "UPDATE transactions SET state = ?1, cid = ?2 WHERE id = ?3");
    t.bind(1, int64_t{kUploadComplete}).bind(2, *cid).bind(3, transactionId).run();
    exec("COMMIT");
    mWaiting.erase(transactionId);
    return 200;
}

UploadQuery DiskStore::query(const std::string& account, const std::string& transactionId) {
    UploadQuery q;
    std::lock_guard<std::mutex> lock(mMutex);
    removeStalledUploadsLocked();
    Stmt s(mDb, "SELECT account, nodeid, state, path FROM transactions WHERE id = ?1");
    s.bind(1, transactionId);
    // Another account's transaction looks exactly like an unknown one.
    if (!s.step() || s.text(0) != account) return q;
    q.found = true;
    q.nodeStatus = static_cast<int>(s.integer(2));
    q.progress = q.nodeStatus == kUploadComplete ? 100 : 0;
    std::string sql = std::string("SELECT ") + kNodeColumns + " FROM nodes WHERE nodeid = ?1";
    Stmt ns(mDb, sql.c_str());
    ns.bind(1, s.text(1));
    // The node may have been removed, replaced or abandoned since; the answer then has only the
    // path the transaction recorded.
    if (ns.step()) q.node = readNode(ns);
    else q.node.path = s.text(3);
    return q;
}

// Picks the newest transaction for the path, as each addFile on it leaves one more.
UploadQuery DiskStore::queryByPath(const std::string& account, const std::string& path) {
    auto p = normalise(path);
    if (!p) return UploadQuery();
    std::string id;
    {
        // The inner block releases the mutex before query takes it again; std::mutex must not be
        // locked twice by one thread.
        std::lock_guard<std::mutex> lock(mMutex);
        Stmt s(mDb, "SELECT id FROM transactions WHERE account = ?1 AND path = ?2 ORDER BY rowid DESC LIMIT 1");
        s.bind(1, account).bind(2, *p);
        if (!s.step()) return UploadQuery();
        id = s.text(0);
    }
    return query(account, id);
}

std::optional<DiskStore::Body> DiskStore::bodyOfNode(const std::string& nodeId) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt s(mDb, "SELECT cid, size, name, type, status FROM nodes WHERE nodeid = ?1");
    s.bind(1, nodeId);
    // Only a complete file has a body to give: type 1 and status 0.
    if (!s.step() || s.integer(3) != 1 || s.integer(4) != 0) return std::nullopt;
    if (!isCid(s.text(0))) return std::nullopt;
    Body b;
    b.file = blobPath(s.text(0));
    b.size = static_cast<uint64_t>(s.integer(1));
    b.name = s.text(2);
    std::error_code ec;
    // A row whose blob has gone is treated as having no body.
    if (!fs::is_regular_file(b.file, ec)) return std::nullopt;
    return b;
}

// Answers only for content this account holds in a complete file, even when the blob exists for
// someone else.
std::optional<std::string> DiskStore::bodyFileOfCid(const std::string& account, const std::string& cid) {
    if (!isCid(cid)) return std::nullopt;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        Stmt held(mDb, "SELECT 1 FROM nodes WHERE account = ?1 AND cid = ?2 AND type = 1 AND status = 0 LIMIT 1");
        held.bind(1, account).bind(2, cid);
        if (!held.step()) return std::nullopt;
    }
    std::error_code ec;
    std::string p = blobPath(cid);
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p;
}

// Adds up complete files, and 0 when there are none. Each copy counts in full although the blob is
// shared.
uint64_t DiskStore::usedBytes(const std::string& account) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt s(mDb, "SELECT COALESCE(SUM(size), 0) FROM nodes WHERE account = ?1 AND type = 1 AND status = 0");
    s.bind(1, account);
    return s.step() ? static_cast<uint64_t>(s.integer(0)) : 0;
}

// Computes the identifier that names a blob: SHA-1 over the whole file below 61440 bytes,
// otherwise over three samples of 20480 bytes, so a large file costs no more to hash than a small
// one.
std::optional<std::string> DiskStore::fileCid(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        return std::nullopt;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    std::vector<unsigned char> buf(20480);
    // Feeds one range into the running digest, so the order of the calls is part of the result.
    auto hashRange = [&](uint64_t offset, uint64_t len) {
        if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
        while (len > 0) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(len, buf.size()));
            size_t got = std::fread(buf.data(), 1, want, f);
            // A short read means an error or a file that shrank, and yields no identifier rather
            // than a wrong one.
            if (got != want) return false;
            EVP_DigestUpdate(ctx, buf.data(), got);
            len -= got;
        }
        return true;
    };
    bool ok;
    // At 61440 bytes the samples start at 0, 20480 and 40960 and just cover the file. At 90000
    // they start at 0, 30000 and 69520.
    if (size < 61440) ok = hashRange(0, size);
    else ok = hashRange(0, 20480) && hashRange(size / 3, 20480) && hashRange(size - 20480, 20480);
    std::fclose(f);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    // Finished and freed before ok is checked, so a failed read does not leak the context.
    EVP_DigestFinal_ex(ctx, md, &mdLen);
    EVP_MD_CTX_free(ctx);
    if (!ok) return std::nullopt;
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // SHA-1 gives 20 bytes, hence 40 upper-case digits, the form isCid accepts.
    for (unsigned int i = 0; i < mdLen; ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 15];
    }
    return out;
}

}  // namespace cloudsvc
