#pragma once
// The reference service's cloud disk: one tree of folders and files per account, kept in an
// SQLite database, with file bodies stored on disk by content identifier (two files with the
// same content share one body).
//
// Paths are absolute ("/a/b.jpg"); a trailing "/" is allowed on folders. A path with an empty,
// "." or ".." component, or a NUL, is refused with kBadPath. A file whose upload has been
// committed but whose body has not arrived yet is a node with status kPendingStatus: it is
// listed (and counted) but clients hide it.
//
// Every operation is safe from any thread (the HTTP workers call in concurrently); bodies are
// streamed to and from disk, never held whole in memory.
//
// Uploads that can no longer complete are removed: when the store opens (an earlier run ended
// mid-upload, even by a kill) every partial body in the incoming folder goes and every file
// still waiting for its body is removed, its transaction failed; while it runs, a file whose
// body has not been arriving for kUploadStallLimit goes the same way. A body is received for
// one transaction at a time. Nothing partial is ever served.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace cloudsvc {

struct DiskNode {
    std::string path;  // full path of the node
    std::string name;
    int type = 1;      // 1 file, 2 folder
    int64_t revision = 0;
    std::string gcid;
    std::string cid;
    uint64_t size = 0;
    std::string section;
    int status = 0;
    std::string nodeId;
    int numFiles = 0;  // folders: direct children
    int numDirs = 0;
};

struct UploadGrant {
    int status = 0;  // action status: 0 granted
    bool needUpload = false;
    std::string path;
    std::string transactionId;
    std::string nodeId;
};

struct UploadQuery {
    bool found = false;
    int nodeStatus = 0;  // 1 waiting for the body, 4 complete, 5 failed
    int progress = 0;
    DiskNode node;
};

class DiskStore {
public:
    // Action status values written into replies.
    static constexpr int kOk = 0;
    static constexpr int kNotFound = 5;
    static constexpr int kExists = 6;
    static constexpr int kNoParent = 7;
    static constexpr int kBadPath = 8;
    static constexpr int kNotFolder = 9;
    static constexpr int kIntoItself = 10;

    static constexpr int kPendingStatus = 3;

    // Node status values of an upload query.
    static constexpr int kUploadWaiting = 1;
    static constexpr int kUploadComplete = 4;
    static constexpr int kUploadFailed = 5;

    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::minutes kUploadStallLimit{10};

    explicit DiskStore(std::string dataDir);
    ~DiskStore();
    DiskStore(const DiskStore&) = delete;
    DiskStore& operator=(const DiskStore&) = delete;

    // Checks and normalises a client path ("/a/b/" -> "/a/b", "/" stays "/"); nullopt when refused.
    static std::optional<std::string> normalise(const std::string& path);

    // One page of a folder, in a stable order (folders first, then by name). max < 0 means
    // everything from offset on. False when the folder does not exist.
    bool list(const std::string& account, const std::string& folder, int offset, int max, int& total,
              std::vector<DiskNode>& out);
    std::optional<DiskNode> stat(const std::string& account, const std::string& path);
    int makeDir(const std::string& account, const std::string& path);
    int remove(const std::string& account, const std::string& path, bool recursive);
    int move(const std::string& account, const std::string& from, const std::string& to, bool overwrite);
    int copy(const std::string& account, const std::string& from, const std::string& to, bool overwrite);

    // Announces a file. When a body with the content identifier is already stored the node is
    // made at once and no upload is needed; otherwise a pending node and a transaction wait for
    // the body.
    UploadGrant addFile(const std::string& account, const std::string& path, const std::string& cid,
                        const std::string& gcid, uint64_t size, bool overwrite);

    // Receives the body of a transaction. read(sink) calls sink(data, len) for each piece and
    // returns false when the connection broke. Answers the HTTP status for the POST: 200 when
    // stored, 400 for a size that differs from the announced one, 403 for a transaction of
    // another account or node, 404 for an unknown or abandoned transaction, 409 when it already
    // completed or another body for it is arriving.
    int receiveBody(const std::string& account, const std::string& transactionId, const std::string& nodeId,
                    uint64_t declaredSize,
                    const std::function<bool(const std::function<bool(const char*, size_t)>&)>& read);

    // Upload bodies the HTTP route is serving right now, and the most it ever served at once
    // (tests check how many a client sends together). A BodyInFlight counts one for its life.
    class BodyInFlight {
    public:
        explicit BodyInFlight(DiskStore& store);
        ~BodyInFlight();
        BodyInFlight(const BodyInFlight&) = delete;
        BodyInFlight& operator=(const BodyInFlight&) = delete;

    private:
        DiskStore& mStore;
    };
    int bodiesNow() const { return mBodiesNow.load(); }
    int mostBodiesAtOnce() const { return mBodiesMost.load(); }

    UploadQuery query(const std::string& account, const std::string& transactionId);
    // The latest upload transaction of a path: a query that names no transaction (the client
    // names none when the commit needed no body) is answered for the node it names.
    UploadQuery queryByPath(const std::string& account, const std::string& path);

    // The stored body of a complete file node, found by node id (the capability in download and
    // thumbnail URLs).
    struct Body {
        std::string file;  // path of the body on disk
        uint64_t size = 0;
        std::string name;
    };
    std::optional<Body> bodyOfNode(const std::string& nodeId);

    // The stored body with that content identifier, when the account holds a complete file of it.
    std::optional<std::string> bodyFileOfCid(const std::string& account, const std::string& cid);

    // Bytes in complete files of the account.
    uint64_t usedBytes(const std::string& account);

    const std::string& dataDir() const { return mDir; }

    // Tests move time for the stall limit themselves.
    void setClockForTesting(std::function<TimePoint()> clock);

    // The content identifier of a file (40 upper-case hex digits), as clients compute it.
    static std::optional<std::string> fileCid(const std::string& path);
    // A content identifier as stored: 40 upper-case hexadecimal digits. Only such a text ever
    // names a body file.
    static bool isCid(const std::string& text);

private:
    bool exec(const char* sql);
    std::optional<DiskNode> findLocked(const std::string& account, const std::string& path);
    bool isFolderLocked(const std::string& account, const std::string& path);
    void insertLocked(const std::string& account, const DiskNode& n);
    void deleteTreeLocked(const std::string& account, const std::string& path);
    int64_t nextRevisionLocked(const std::string& account);
    void fillCountsLocked(const std::string& account, DiskNode& n);
    std::string blobPath(const std::string& cid) const;
    // Removes the partial bodies and the waiting files an earlier run left.
    void removeInterruptedUploads();
    // Fails the transactions waiting for a body that has not been arriving for the stall limit.
    void removeStalledUploadsLocked();
    // Fails a waiting transaction and removes its file.
    void abandonLocked(const std::string& transactionId);
    TimePoint now() const;

    std::string mDir;
    sqlite3* mDb = nullptr;
    std::mutex mMutex;
    std::atomic<int> mBodiesNow{0};
    std::atomic<int> mBodiesMost{0};
    // Guarded by mMutex: transactions waiting for their body, with the time they last moved
    // (announced, or a body attempt ended), and those whose body is arriving now.
    std::map<std::string, TimePoint> mWaiting;
    std::set<std::string> mReceiving;
    std::function<TimePoint()> mClock;
};

}  // namespace cloudsvc
