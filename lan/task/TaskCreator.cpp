#include "lan/task/TaskCreator.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "lan/LwServerRequest.h"
#include "lan/http/LwHttpServerRequest.h"
#include "lan/processor/LwShakeFileGroup.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/TaskInfoTable.h"
#include "lan/processor/LwShakeFile.h"
#include "lan/task/LwFileInfo.h"
#include "lan/task/LwTaskInfo.h"
#include "lan/util/LwFileManager.h"
#include "lan/util/ThumbnailGetter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

void queueTransferThumbnail(const std::string& localPath) {
    if (localPath.empty()) return;
    // The maker decodes pictures, reading the whole file into memory: anything else (a video
    // or an archive of a gigabyte) would be read for nothing, and a picture above the bound
    // would hold too much memory for an 80x60 thumbnail.
    if (LwFileManager::categoryOfFile(localPath) != 2) return;
    if (LwFileManager::getFileSize(localPath) > kTransferThumbnailSourceLimit) return;
    LwFileManager fm;
    const auto thumb = fm.getThumbPathForFullPath(localPath);
    if (!thumb || thumb->empty()) return;
    ThumbnailGetter::defaultGetterWithThread(nullptr).thumbnailWithLocalPath(localPath, *thumb);
}

bool isAcceptableReceivedName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f || c == '/') return false;
        const auto next = [&](size_t k) { return i + k < name.size() ? static_cast<unsigned char>(name[i + k]) : 0; };
        // U+0080-U+009F are C2 80-C2 9F in UTF-8.
        if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return false;
        // U+202A-U+202E are E2 80 AA-AE; U+2066-U+2069 are E2 81 A6-A9.
        if (c == 0xE2 && next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) return false;
        if (c == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) return false;
    }
    return true;
}

namespace {

// "folder/name (i).ext"
std::string variantPath(const std::string& path, int i) {
    const std::string folder = core::files::deletingLastPathComponent(path);
    const std::string name = core::files::lastPathComponent(path);
    const std::string ext = core::files::pathExtension(name);
    const std::string stem = ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
    return core::files::appendingPathComponent(folder,
                                               stem + " (" + std::to_string(i) + ")" + (ext.empty() ? "" : "." + ext));
}

}  // namespace

std::string uniqueReceivePath(const std::string& path) {
    std::string candidate = path;
    for (int i = 1; core::files::exists(candidate); ++i) candidate = variantPath(path, i);
    return candidate;
}

LwFileInfoPtr LwFileInfo::initWithShakeFile(const LwShakeFile& offered, int32_t taskType) {
    auto f = std::make_shared<LwFileInfo>();
    f->mType = taskType;
    f->mUrl = offered.mUrl;
    f->mErrCode = LwErrCode::kNone;
    f->mProgress = 0;
    f->mSize = offered.mFileSize;
    f->mSpeed = 0;
    f->mStatus = LwFileStatus::kNew;
    LwFileManager fm;
    if (taskType == LwTaskType::kSend) {
        f->mLocalPath = offered.mFilePath;
        f->mName = core::files::lastPathComponent(offered.mFilePath);
    } else if (taskType == LwTaskType::kShared) {
        std::string path = offered.mFilePath;
        if (!path.empty() && path[0] == '/') path.erase(0, 1);
        f->mLocalPath = fm.getSpiderFilePath(path, LwFileManager::categoryOfFile(offered.mFilePath));
        f->mName = offered.mCategoryName;
    } else {
        // Only the last component of a name from a peer is ever used.
        const std::string name = core::files::lastPathComponent(offered.mFilePath);
        f->mName = name;
        if (isAcceptableReceivedName(name)) {
            f->mLocalPath = fm.getSpiderFilePath(LwFileManager::receivedFileName(name), LwFileManager::categoryOfFile(name));
        }
    }
    return f;
}

namespace {

// A task's records stay for the whole transfer history, while everything around their making
// (the offer's parsed strings, the names tried, the paths of the files beside them) is freed at
// once. Made among those, each record and its strings would end up alone on pages of freed
// memory that the allocator can never give back: after thousands of files, several MiB. So the
// records are made in two steps: drafts where the offer is read, then the kept copies, made
// back to back, strings exactly as long as their text, on a thread that allocates nothing else
// (where each thread has a heap arena of its own, that arena holds kept records only). The
// caller waits for the copies; the drafts are freed where they were made.
core::RunLoop& keptRecordsLoop() {
    static core::Thread* const thread = [] {
        auto* t = new core::Thread("lan-records");  // lives as long as the records may
        t->start();
        return t;
    }();
    return thread->runLoop();
}

}  // namespace

LwTaskInfoPtr LwTaskInfo::initWithFileGroup(const LwShakeFileGroup& group, int32_t type, const LwToken& token) {
    std::vector<LwFileInfoPtr> drafts;
    drafts.reserve(group.mFileList.size());
    const bool received = type == LwTaskType::kReceive || type == LwTaskType::kFetch;
    // Destinations already given to a file of this offer, and for each wanted path the next
    // variant number to try, so an offer of many equal names is placed in linear time.
    std::unordered_set<std::string> given;
    std::unordered_map<std::string, int> nextVariant;
    for (const auto& offered : group.mFileList) {
        if (!offered) continue;
        LwFileInfoPtr f = LwFileInfo::initWithShakeFile(*offered, type);
        f->mTaskId = token.getInnerToken();
        if (received) {
            if (f->mLocalPath.empty()) {
                // A name that cannot be a file name here: that file fails, the others go on.
                f->mStatus = LwFileStatus::kFailed;
                f->mErrCode = LwErrCode::kFailed;
            } else {
                // Two files of one offer never share a destination.
                const std::string base = f->mLocalPath;
                auto taken = [&](const std::string& p) { return given.count(p) > 0 || core::files::exists(p); };
                std::string path = base;
                if (taken(path)) {
                    int& i = nextVariant[base];
                    if (i == 0) i = 1;
                    for (path = variantPath(base, i); taken(path); path = variantPath(base, ++i)) {
                    }
                    ++i;
                }
                given.insert(path);
                f->mLocalPath = path;
            }
        }
        drafts.push_back(std::move(f));
    }
    LwTaskInfoPtr task;
    keptRecordsLoop().invoke([&] {
        task = std::make_shared<LwTaskInfo>();
        task->mType = type;
        task->mToken = token;
        task->mFileInfoList.reserve(drafts.size());
        // The list holds the files newest first, as the rows are read back. A copy keeps the
        // draft's proxy key, so the kept record is the one the key names.
        for (auto it = drafts.rbegin(); it != drafts.rend(); ++it) {
            task->mFileInfoList.push_back(std::make_shared<LwFileInfo>(**it));
        }
    });
    return task;
}

void LwTaskInfo::storeRows() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    SMPDbUtil::Transaction transaction(SMPDbUtil::defaultSMPDb());
    for (auto it = mFileInfoList.rbegin(); it != mFileInfoList.rend(); ++it) FileInfoTable::insertItem(**it);
    TaskInfoTable::insertItem(*this);
}

std::string requestRemoteAddress(const LwServerRequest& request) {
    if (const auto* http = dynamic_cast<const LwHttpServerRequest*>(&request)) return http->remoteIp();
    return {};
}
