/*
 * Sends commands to other devices over HTTP and follows each one until its reply, failure or
 * removal. A request has a record in mConnections under its inner token, and the connection
 * carries the same token as user data, which is how the callbacks find the record again. Body
 * chunks gather in the record until completion; a status other than 200 ends the command earlier.
 * Info requests (type 3) report to a listener, while file offers (type 2) change the state of a
 * task created before sending. mLock guards the map and is released before connections are
 * cancelled or listeners called.
 */
#include "lan/processor/LwClientProcessor.h"

#include "lan/LwClientRequestInfo.h"
#include "lan/LwDeviceContext.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/processor/LwProcessorParser.h"
#include "lan/processor/LwShakeFileGroup.h"
#include "lan/task/LwTaskCodes.h"
#include "lan/task/LwTaskManager.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace {
const char* kCommandPath = "/ov_server_info?cmd";
}

std::shared_ptr<LwConnectionInfo> LwConnectionInfo::initWithToken(const LwToken& token, int32_t type,
                                                                   std::shared_ptr<LwDevice> device) {
    auto info = std::make_shared<LwConnectionInfo>();
    info->mType = type;
    info->mToken = token;
    info->mDevice = std::move(device);
    // Just a starting capacity; the body grows past it as chunks arrive.
    info->mContent.reserve(100);
    return info;
}

LwToken LwClientProcessor::send(const std::shared_ptr<LwConnectionInfo>& record, const std::string& xml) {
    auto request = LwClientRequestInfo::create();
    request->mMethod = "POST";
    request->mContent.assign(xml.begin(), xml.end());
    request->mUrl = "http://" + record->mDevice->getIp() + ":" + record->mDevice->getPort() + kCommandPath;
    LwDeviceContext* context = record->mDevice->getContext();
    // The record is stored before the request starts, so no callback can miss it.
    {
        std::lock_guard<std::mutex> lock(mLock);
        mConnections[record->mToken.getInnerToken()] = record;
    }
    std::shared_ptr<ILwConnection> connection;
    if (context) connection = context->sendRequest(request, record->mDevice, shared_from_this());
    // This token is the callbacks' sole way back to the record: a connection without it is ignored
    // by all three of them.
    if (connection) connection->setUserData(record->mToken);
    // Taken again because removeByToken reads connect under the same lock. It is not held across
    // sendRequest, since a callback made from inside that call would lock mLock a second time.
    std::lock_guard<std::mutex> lock(mLock);
    record->connect = connection;
    return record->mToken;
}

LwToken LwClientProcessor::getInfoForDevice(std::shared_ptr<LwDevice> device,
                                            std::shared_ptr<ILwDeviceInfoListener> listener) {
    if (!device) return {};
    auto record = LwConnectionInfo::initWithToken(LwToken::initWithPeerId(device->getPeerId()), 3, device);
    record->mListener = std::move(listener);
    // The request introduces us: our own host info and avatar, not the peer's.
    std::shared_ptr<LwDevice> own;
    if (LwDeviceContext* context = device->getContext()) own = context->getCurrentPeer();
    return send(record, LwProcessorParser::xmlStringFromDeviceRequest(own));
}

LwToken LwClientProcessor::sendFiles(const std::vector<std::string>& paths, std::shared_ptr<LwDevice> device) {
    if (!device) return {};
    auto manager = LwTaskManager::taskManager();
    // An offer uses two tokens: this one names the request in mConnections, and mTaskToken below
    // names the task. The task can thus be looked up after the request's record is gone.
    auto record = LwConnectionInfo::initWithToken(manager->freshToken(device->getPeerId()), 2, device);
    std::vector<uint64_t> sizes;
    // Sizes are gathered in the order of the paths, so both lists match by index in the request
    // text and in the group.
    for (const auto& p : paths) sizes.push_back(LwFileManager::getFileSize(p));
    const std::string xml = LwProcessorParser::xmlSendFileFromFilePathsRequest(paths, sizes);
    // The task exists before the offer leaves, so an answer always finds it.
    auto group = LwShakeFileGroup::createSendFileGroupFromPaths(paths, sizes);
    record->mTaskToken = manager->freshToken(device->getPeerId());
    manager->createTask(*group, LwTaskType::kSend, device, record->mTaskToken);
    return send(record, xml);
}

LwToken LwClientProcessor::shareFiles(const std::vector<std::shared_ptr<LwShakeFile>>& files,
                                      std::shared_ptr<LwDevice> device) {
    if (!device) return {};
    auto manager = LwTaskManager::taskManager();
    auto record = LwConnectionInfo::initWithToken(manager->freshToken(device->getPeerId()), 2, device);
    const std::string xml = LwProcessorParser::xmlShareFileFromListRequest(files);
    // The same order as in sendFiles, but the group is built from existing file entries and the
    // task is of the shared kind.
    auto group = LwShakeFileGroup::createShareFileGroupFromPaths(files);
    record->mTaskToken = manager->freshToken(device->getPeerId());
    manager->createTask(*group, LwTaskType::kShared, device, record->mTaskToken);
    return send(record, xml);
}

// Drops one request without telling its listener or changing its task; callers do that first where
// it is needed. An unknown token is ignored, so removing twice does no harm.
void LwClientProcessor::removeByToken(const LwToken& token, std::shared_ptr<LwDevice>) {
    std::shared_ptr<ILwConnection> connection;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mConnections.find(token.getInnerToken());
        if (it == mConnections.end()) return;
        connection = it->second->connect;
        mConnections.erase(it);
    }
    if (connection) {
        // Clearing the user data before cancelling makes any callback that the cancel causes find
        // no record, so a dropped request cannot be reported again. Both calls run outside mLock
        // because recordOf takes it.
        connection->setUserData(std::any());
        connection->cancel();
    }
}

void LwClientProcessor::cancelAll() {
    std::map<std::string, std::shared_ptr<LwConnectionInfo>> all;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Swapping empties the map in one step under the lock, and the requests are then cancelled
        // from the local copy without it.
        all.swap(mConnections);
    }
    for (auto& [id, record] : all) {
        if (auto connection = record->connect) {
            connection->setUserData(std::any());
            connection->cancel();
        }
    }
}

void LwClientProcessor::sendChangeMyDeviceInfo(const std::vector<std::shared_ptr<LwDevice>>& devices) {
    // An info request carries our own device info, so sending it is also how a change is
    // announced. Nobody waits for the answers, and a null device is passed over.
    for (const auto& d : devices) getInfoForDevice(d, nullptr);
}

size_t LwClientProcessor::pendingCount() {
    std::lock_guard<std::mutex> lock(mLock);
    return mConnections.size();
}

std::shared_ptr<LwConnectionInfo> LwClientProcessor::recordOf(const std::shared_ptr<ILwConnection>& connection) {
    if (!connection) return nullptr;
    std::any data = connection->getUserData();
    // The pointer form of any_cast gives null for empty user data or another type instead of
    // throwing. The token points into the local copy, which therefore has to live until the lookup
    // is done.
    const auto* token = std::any_cast<LwToken>(&data);
    if (!token) return nullptr;
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mConnections.find(token->getInnerToken());
    return it == mConnections.end() ? nullptr : it->second;
}

void LwClientProcessor::onResponseWithStatus(int status, const LwHeaderDictionary&, std::shared_ptr<ILwConnection> connection) {
    auto record = recordOf(connection);
    // A 200 is left to onCompletedWitErr, which runs once the body is there. For any other status
    // the record is removed below, so a later completion does not report a second result.
    if (!record || status == 200) return;
    if (record->mType == 3) {
        // Called without mLock held, so the listener may start another request from here.
        if (record->mListener) record->mListener->onGetInfoForDeviceRet(record->mDevice, status);
    } else {
        auto manager = LwTaskManager::taskManager();
        // The files are marked refused before anyone hears of the refusal, so the copy the
        // listeners get (and report) says what the stored rows say.
        manager->updateTask(record->mTaskToken, record->mDevice, LwFileStatus::kFailed, LwErrCode::kRefused);
        // Observers get a clone, not the manager's own task, and a null pointer when the task no
        // longer exists.
        LwTaskInfoPtr task = manager->getTaskByToken(record->mTaskToken);
        core::NotificationCenter::defaultCenter().post("kv_app_file_transfer_reject",
                                                       task ? task->clone() : LwTaskInfoPtr());
    }
    removeByToken(record->mToken, record->mDevice);
}

void LwClientProcessor::onDataReceived(const core::Bytes& data, std::shared_ptr<ILwConnection> connection) {
    auto record = recordOf(connection);
    if (!record) return;
    std::lock_guard<std::mutex> lock(mLock);
    // A chunk that would take the body past 4 MiB is not added, which bounds the memory a reply
    // can use.
    if (record->mContent.size() + data.size() <= 4 * 1024 * 1024) {
        record->mContent.insert(record->mContent.end(), data.begin(), data.end());
    }
}

void LwClientProcessor::onCompletedWitErr(int error, std::shared_ptr<ILwConnection> connection) {
    auto record = recordOf(connection);
    if (!record) return;
    core::Bytes body;
    {
        // The body is copied under the lock that onDataReceived appends under, so parsing can go
        // on without holding it.
        std::lock_guard<std::mutex> lock(mLock);
        body = record->mContent;
    }
    if (error != 0) {
        if (record->mType == 2) {
            // The offer never got its answer: every file fails, and the task ends as any task
            // does, so whoever waits for it hears of the failure.
            auto manager = LwTaskManager::taskManager();
            // The error code separates the two ways an offer can fail: kFailed here for a broken
            // exchange, kRefused in onResponseWithStatus for an answer other than 200. The file
            // status is kFailed in both.
            manager->updateTask(record->mTaskToken, record->mDevice, LwFileStatus::kFailed, LwErrCode::kFailed);
            if (LwTaskInfoPtr task = manager->getTaskByToken(record->mTaskToken)) {
                // The order is update, flush, then the two posts, so observers hear of the end
                // after the stored state was handled. Both posts share one clone.
                SMPDbUtil::defaultSMPDb().flush();
                LwTaskInfoPtr copy = task->clone();
                core::NotificationCenter::defaultCenter().post("kv_transfer_finish_update_ui", copy);
                core::NotificationCenter::defaultCenter().post("kv_app_file_transfer_finish", copy);
            }
        }
        removeByToken(record->mToken, record->mDevice);
        return;
    }
    // The reply describes the device we asked; only its avatar is stored.
    LwProcessorParser::parseReponseXml(body, record->mDevice->getPeerId());
    if (record->mType == 3) {
        if (record->mListener) record->mListener->onGetInfoForDeviceRet(record->mDevice, 0);
    } else {
        // A completed offer is accepted but not yet transferred, so its files move to waiting and
        // the task stays open.
        LwTaskManager::taskManager()->updateTask(record->mTaskToken, record->mDevice, LwFileStatus::kWaiting,
                                                 LwErrCode::kNone);
    }
    // Nothing looks a finished command up again.
    std::lock_guard<std::mutex> lock(mLock);
    // Erased directly rather than through removeByToken, because a completed exchange has nothing
    // left to cancel.
    mConnections.erase(record->mToken.getInnerToken());
}
