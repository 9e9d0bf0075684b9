/*
 * Uploads files to a cloud folder and, as each upload ends, settles the two things that hang on
 * it: its row in the transfer tables and the record announcing it to another device. A Pending
 * entry in mPending ties these together and observes its upload. uploadFile must come first,
 * because recordRelayedFiles and announceAfterUpload attach only to entries it made. uploadEnded
 * then updates the row, announces the file and drops the entry when nothing is left to do.
 */
#include "app/transfer/TransferRelay.h"

#include <ctime>
#include <set>

#include "app/base/CKSystem.h"
#include "app/model/TransitManage.h"
#include "app/model/UploadManager.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/model/CkSupRecords.h"
#include "cloud/tools/Util.h"
#include "lan/LwSpider.h"
#include "lan/db/DeviceInfoTable.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/TaskInfoTable.h"
#include "lan/task/LwTaskCodes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

struct TransferRelay::Pending : UPloadProgressDelegate {
    UploadInfoPtr info;
    std::shared_ptr<cloud::CkSupUserPeer> dest;  // null until an announcement is asked for
    std::string taskId;                          // the recorded row, once recorded
    // The name in the recorded row, which can differ from the cloud name: a second "a.jpg" goes up
    // as "a (1).jpg", but its row says "a.jpg".
    std::string rowName;
    bool ended = false;
    bool announced = false;
    int32_t endStatus = 0;
    // Only an end status is passed on. uploadEnded may destroy this entry, so nothing may follow
    // the call.
    void uploadProgressWithProgress(float, int32_t status) override {
        if (status == UploadInfo::kFinished || status == UploadInfo::kFailed || status == UploadInfo::kDeleted)
            TransferRelay::shared().uploadEnded(*this, status);
    }
};

namespace {

std::unique_ptr<TransferRelay>& instanceSlot() {
    static std::unique_ptr<TransferRelay> relay;
    return relay;
}

std::string batchTime() {
    const std::time_t now = std::chrono::system_clock::to_time_t(core::Clock::wallTime());
    std::tm t{};
    localtime_r(&now, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &t);
    return buf;
}

// Takes a bare name, not a path: "a.tar.gz" with 1 gives "a.tar (1).gz", and ".profile" gives
// ".profile (1)".
std::string numbered(const std::string& name, int n) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + " (" + std::to_string(n) + ")";
    return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

TransferRelay& TransferRelay::shared() {
    auto& slot = instanceSlot();
    if (!slot) slot = std::make_unique<TransferRelay>();
    return *slot;
}

void TransferRelay::resetForTesting() { instanceSlot().reset(); }

size_t TransferRelay::pendingCount() const {
    size_t n = 0;
    for (const auto& p : mPending) n += p->ended ? 0 : 1;
    return n;
}

std::vector<UploadInfoPtr> TransferRelay::uploadFile(const std::vector<std::string>& paths, const std::string& folder) {
    if (paths.empty() || folder.empty()) return {};
    const auto user = CKSystem::getUserId();
    if (!user || user->empty()) return {};
    const std::string batch = cloud::Util::getPeerId() + batchTime();
    std::set<std::string> taken;
    for (const auto& p : mPending) {
        if (!p->ended) taken.insert(p->info->mCloudPath);
    }
    std::vector<UploadInfoPtr> infos;
    for (const auto& path : paths) {
        // Empty paths are skipped, so the result can be shorter than paths and must not be matched
        // to it by index.
        if (path.empty()) continue;
        const std::string name = core::files::lastPathComponent(path);
        std::string cloudPath = joinPath(folder, name);
        // taken holds the targets of running uploads and those given out in this call: two "a.jpg"
        // from different folders going to "/x" become "/x/a.jpg" and "/x/a (1).jpg".
        for (int n = 1; taken.count(cloudPath); ++n) cloudPath = joinPath(folder, numbered(name, n));
        taken.insert(cloudPath);
        auto info = UploadInfo::create();
        info->mUserID = *user;
        info->mCloudPath = cloudPath;
        info->mLocalPath = path;
        info->mFileSize = 0;
        info->mBatchID = batch;
        infos.push_back(info);
        auto pending = std::make_shared<Pending>();
        pending->info = info;
        info->observer = pending;
        mPending.push_back(pending);
    }
    if (infos.empty()) return {};
    // Entries and observers are in place before the manager is called, so an upload that ends at
    // once still finds its entry.
    UploadManager::defautManger()->uploadFileWithInfo(infos);
    return infos;
}

void TransferRelay::announceAfterUpload(const std::vector<UploadInfoPtr>& uploads,
                                        const std::shared_ptr<cloud::CkSupUserPeer>& dest) {
    for (const auto& info : uploads) {
        for (const auto& p : mPending) {
            // Matched by pointer, so the infos must be the ones uploadFile returned; a copy would
            // find no entry.
            if (p->info != info || p->announced) continue;
            p->dest = dest;
            if (p->ended) uploadEnded(*p, p->endStatus);
        }
    }
}

std::string TransferRelay::recordRelayedFiles(const std::vector<std::string>& paths,
                                              const std::shared_ptr<LwDevice>& device, int32_t type) {
    if (!device || paths.empty()) return {};
    // Inserted only when the query worked and found nothing; a failed query leaves the table
    // alone.
    if (auto stored = DeviceInfoTable::selectItemWherePeerId(device->getPeerId()); stored && stored->empty())
        DeviceInfoTable::insertItem(device);
    LwTaskInfo task;
    task.mDate = core::Clock::wallTime();
    task.mToken = TransitManage::freshStoredToken(device->getPeerId());
    task.mType = type;
    const std::string taskId = task.mToken.getInnerToken();
    for (const auto& path : paths) {
        auto f = std::make_shared<LwFileInfo>();
        f->mLocalPath = path;
        f->mName = core::files::lastPathComponent(path);
        f->mTaskId = taskId;
        const int64_t size = core::files::fileSize(path);
        // A negative size would turn into a huge number when cast to unsigned, so it is stored as
        // 0.
        f->mSize = size > 0 ? uint64_t(size) : 0;
        f->mStatus = LwFileStatus::kDone;
        f->mType = type;
        for (const auto& p : mPending) {
            // The row stays done unless a running upload of the same path has no row yet. Each row
            // claims one entry, so a path listed twice can claim two uploads.
            if (p->taskId.empty() && !p->ended && p->info->mLocalPath == path) {
                p->taskId = taskId;
                p->rowName = f->mName;
                f->mStatus = LwFileStatus::kWaiting;
                break;
            }
        }
        task.mFileInfoList.push_back(f);
        FileInfoTable::insertItem(*f);
    }
    TaskInfoTable::insertItem(task);
    TransitManage::sendFileWithBoxFileListReport(paths, device, type);
    return taskId;
}

void TransferRelay::uploadEnded(Pending& p, int32_t status) {
    p.ended = true;
    p.endStatus = status;
    const bool ok = status == UploadInfo::kFinished;
    if (!p.taskId.empty()) {
        if (auto rows = FileInfoTable::selectItemWhereTaskId(p.taskId)) {
            for (const auto& row : *rows) {
                if (row->mName != p.rowName || row->mLocalPath != p.info->mLocalPath) continue;
                row->mStatus = ok ? LwFileStatus::kDone : LwFileStatus::kFailed;
                row->mErrCode = ok ? LwErrCode::kNone : LwErrCode::kFailed;
                if (ok) row->mProgress = row->mSize;
                FileInfoTable::updateItemWhereNameAndTaskID(row->mName, p.taskId, *row);
            }
        }
        // Cleared even if no row was found, so that the entry can be dropped below and a later
        // call does not touch the row again.
        p.taskId.clear();
    }
    // Only a finished upload is announced, under its cloud path with any number in it. Resetting
    // dest keeps it from being announced twice.
    if (ok && p.dest) {
        auto me = LwSpider::defaultSpider().getMyDevice();
        auto file = std::make_shared<cloud::CkSupFile>();
        file->mDestUser = p.dest;
        file->mSourUser = std::make_shared<cloud::CkSupUserPeer>(CKSystem::getUserId().value_or(""),
                                                                 me ? me->getPeerId() : "",
                                                                 me ? me->getDeviceName() : "", "iPhone");
        file->mFilePath = p.info->mCloudPath;
        cloud::CkFeedBox::instance().addSupFile(file, nullptr, {});
        p.dest.reset();
        p.announced = true;
    }
    // A finished upload without a dest stays in the list; a failed or deleted one goes at once.
    // Erasing may destroy p, so nothing may use it afterwards.
    if ((p.announced || !ok) && p.taskId.empty()) {
        // Done with it: forget the entry once it is neither to be announced nor to be recorded.
        std::erase_if(mPending, [&](const std::shared_ptr<Pending>& x) { return x.get() == &p; });
    }
}
