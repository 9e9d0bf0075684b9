/*
 * Writes a relay transfer into the local tables and then reports it. transitFiles makes sure the
 * peer has a device row, draws a token, stores a row per file, then the task row, and sends the
 * report last. The token's inner token ties the file rows to their task and is also the answer to
 * the caller.
 */
#include "app/model/TransitManage.h"

#include <chrono>

#include "app/model/KVUsageReport.h"
#include "lan/LwDevice.h"
#include "lan/db/DeviceInfoTable.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/TaskInfoTable.h"
#include "lan/task/LwFileInfo.h"
#include "lan/task/LwTaskCodes.h"
#include "lan/task/LwTaskInfo.h"
#include "lan/task/LwToken.h"
#include "platform/foundation/FileManager.h"

std::string TransitManage::transitFiles(const std::vector<std::string>& paths, const std::shared_ptr<LwDevice>& device,
                                        int32_t type) {
    if (!device || paths.empty()) return {};
    const std::string peerId = device->getPeerId();
    // Only a lookup that answered with an empty result adds the device; one that gave no answer
    // adds nothing, since the row may exist.
    if (auto stored = DeviceInfoTable::selectItemWherePeerId(peerId); stored && stored->empty()) {
        DeviceInfoTable::insertItem(device);
    }
    LwTaskInfo task;
    task.mDate = std::chrono::system_clock::now();
    task.mToken = freshStoredToken(peerId);
    task.mType = type;
    task.mFileInfoList.reserve(10);
    for (const auto& path : paths) {
        auto file = std::make_shared<LwFileInfo>();
        file->mLocalPath = path;
        file->mName = core::files::lastPathComponent(path);
        file->mTaskId = task.mToken.getInnerToken();
        // A negative size is raised to 0 before the cast; -1 would otherwise turn into
        // 18446744073709551615.
        file->mSize = uint64_t(std::max<int64_t>(0, core::files::fileSize(path)));
        file->mStatus = LwFileStatus::kDone;
        file->mType = type;
        task.mFileInfoList.push_back(file);
        FileInfoTable::insertItem(*file);
    }
    TaskInfoTable::insertItem(task);
    sendFileWithBoxFileListReport(paths, device, type);
    return task.mToken.getInnerToken();
}

LwToken TransitManage::freshStoredToken(const std::string& peerId) {
    auto isStored = [](const std::string& id) {
        auto stored = TaskInfoTable::selectItemWhereTaskId(id);
        return stored && !stored->empty();
    };
    return LwToken::initWithPeerIdAndTransactionId(peerId, LwToken::freshTransactionId(peerId, isStored));
}

void TransitManage::sendFileWithBoxFileListReport(const std::vector<std::string>& paths,
                                                  const std::shared_ptr<LwDevice>& device, int32_t type) {
    // The report's number is one below the task type: 5 (sent) goes out as 4 and 6 (received) as
    // 5.
    KVUsageReport::reportLocalFiles(paths, device ? device->getPeerId() : std::string(), type - 1);
}
