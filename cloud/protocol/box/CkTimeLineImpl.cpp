/*
 * Sends one timeline request to the portal and turns its reply into one listener call. The public
 * methods build a document from the current session and their arguments and hand it, with the
 * matching reply handler, to send, which stores the listener and user data and starts the box. The
 * handler reduces the reply to a code through codeOf, parses the model object only when the record
 * may be read, calls the listener and then finishes. The CkFeedBox methods at the end are the
 * entry points that create a box for each call.
 */
#include "cloud/protocol/box/CkTimeLineImpl.h"

#include "cloud/loader/CkXmlLoader.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkHosts.h"
#include "cloud/protocol/box/CkCommandDocuments.h"
#include "cloud/protocol/model/BatchDetail.h"
#include "cloud/protocol/model/BatchRecord.h"
#include "cloud/protocol/model/ImageSizeInfo.h"
#include "cloud/protocol/model/TimeLine.h"
#include "cloud/tools/Util.h"
#include "common/KVFileUtility.h"
#include "platform/foundation/FileManager.h"

namespace cloud {

namespace {

// These are appended straight to the portal host, so each must keep its leading slash. Memos have
// their own endpoint, while recordings, net-disk additions, deletions and both list requests share
// the timeline one.
constexpr const char* kMemoPath = "/wireless_interface_memo";
constexpr const char* kTimelinePath = "/wireless_interface_timeline";
constexpr const char* kResourcePath = "/wireless_interface_resource_info";

// Reads the ids anew for each request, so a document carries the session that is current when it
// is built. A missing user or session id becomes an empty string, and the request is still sent.
doc::Session sessionNow() {
    auto& box = CkFeedBox::instance();
    return doc::Session{box.getUserId().value_or(""), box.getVantrelSessionId().value_or(""), Util::getPeerId()};
}

}  // namespace

// Common path of all the requests. The listener and user data are stored before the box runs
// because the handler reads them from the members when the reply comes, so one box object can
// carry only one request at a time.
int32_t CkTimeLineImpl::send(const char* path, const std::string& document,
                             void (CkTimeLineImpl::*handler)(const std::shared_ptr<CkDataLoaderResult>&),
                             std::any userData, std::shared_ptr<TimeLineListener> observer) {
    mListener = std::move(observer);
    mUserData = std::move(userData);
    auto loader = createXmlLoader();
    loader->setUrl(CkHosts::portalHost() + path);
    loader->setHttpMethodPostWithData(core::Bytes(document.begin(), document.end()));
    setTargetOf(loader, handler);
    setFuture(loader);
    // shared_from_this needs a box that a shared_ptr already owns; on a stack object it would
    // throw std::bad_weak_ptr. The caller gets the value of runBox narrowed to 32 bits.
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

// The three commit methods share onCommitRecordRet, so their answers all arrive through
// commitRecordRet and the listener must tell them apart by user data or task id.
int32_t CkTimeLineImpl::commitMemoRecord(const std::string& memo, const std::string& batchId, std::any userData,
                                         std::shared_ptr<TimeLineListener> observer) {
    return send(kMemoPath, doc::timelineMemo(sessionNow(), memo, batchId), &CkTimeLineImpl::onCommitRecordRet,
                std::move(userData), std::move(observer));
}

int32_t CkTimeLineImpl::commitAutoRecord(const std::string& cloudPath, uint64_t recordLength, const std::string& batchId,
                                         std::any userData, std::shared_ptr<TimeLineListener> observer) {
    return send(kTimelinePath, doc::timelineAudio(sessionNow(), cloudPath, recordLength, batchId),
                &CkTimeLineImpl::onCommitRecordRet, std::move(userData), std::move(observer));
}

int32_t CkTimeLineImpl::commitAddFileRecord(const std::string& cloudPath, const std::string& batchId, std::any userData,
                                            std::shared_ptr<TimeLineListener> observer) {
    return send(kTimelinePath, doc::timelineNetdisk(sessionNow(), cloudPath, batchId), &CkTimeLineImpl::onCommitRecordRet,
                std::move(userData), std::move(observer));
}

// The list is passed on as it is; an empty one is not stopped here and still produces a request.
int32_t CkTimeLineImpl::deleteRecord(const std::vector<std::string>& batchIds, std::any userData,
                                     std::shared_ptr<TimeLineListener> observer) {
    return send(kTimelinePath, doc::timelineDelete(sessionNow(), batchIds), &CkTimeLineImpl::onDeleteRecordRet,
                std::move(userData), std::move(observer));
}

int32_t CkTimeLineImpl::getRecordList(int32_t pageNo, std::any userData, std::shared_ptr<TimeLineListener> observer) {
    return send(kTimelinePath, doc::timelineList(sessionNow(), pageNo), &CkTimeLineImpl::onGetRecordListRet,
                std::move(userData), std::move(observer));
}

int32_t CkTimeLineImpl::getBatchDetailList(const std::string& batchId, int32_t pageNo, std::any userData,
                                           std::shared_ptr<TimeLineListener> observer) {
    return send(kTimelinePath, doc::timelineBatchFiles(sessionNow(), batchId, pageNo),
                &CkTimeLineImpl::onGetBatchDetailListRet, std::move(userData), std::move(observer));
}

// Asks sizes only for entries that pass the filters below. Skipped entries leave no gap, so
// positions in the request need not match positions in files: with files A, B, C and B skipped, C
// becomes the second node. If nothing passes, the request goes out with no nodes.
int32_t CkTimeLineImpl::getImageInfo(const std::vector<std::shared_ptr<FileRecord>>& files, std::any userData,
                                     std::shared_ptr<TimeLineListener> observer) {
    std::vector<doc::ImageNode> nodes;
    for (const auto& f : files) {
        // The null test must come first because the same condition reads the entry. An id of two
        // characters is skipped, one of three is kept.
        if (!f || f->mGCID.size() < 3) continue;
        // The picture test looks at the file name alone, without its directories, and does not
        // open the file.
        if (!KVFileUtility::isImageFile(core::files::lastPathComponent(f->mPath))) continue;
        nodes.push_back({f->mGCID, core::files::pathExtension(f->mPath), f->mSection});
    }
    return send(kResourcePath, doc::timelineImageInfo(sessionNow(), nodes), &CkTimeLineImpl::onGetImageInfoRet,
                std::move(userData), std::move(observer));
}

bool CkTimeLineImpl::stop() {
    // The listener is dropped before the base class stops the box, so a handler that still runs
    // afterwards finds none and makes no callback.
    mListener.reset();
    return CkBox::stop();
}

// Last step of each handler. It must follow the callback, since it releases the listener. The
// runner status tells that the request ran to its end; whether the service accepted it is told by
// the code given to the listener.
void CkTimeLineImpl::finish() {
    mListener.reset();
    setRunnerStatus(kCkRunnerSucceeded);
}

// ok: the reply is a 200 whose record may be read. A 200 whose record cannot be read (another
// command type, no Response) is then reported as -1 by the handler, never as 0 without it.
int32_t CkTimeLineImpl::codeOf(const CkDataLoaderResult& result, bool& ok) {
    ok = false;
    // A loader error wins, and the parsed reply is not looked at in that case. For example, loader
    // code 5 gives 5 with ok false, a reply status of 403 gives 403 with ok false, and 200 gives 0
    // with ok true.
    if (result.mErrCode != 0) return result.mErrCode;
    int32_t status = getStatusCodeFromParseResult(result);
    if (status != 200) return status;
    ok = true;
    return 0;
}

// The pattern of all five handlers. The parser runs only when ok is set, and an unreadable record
// then replaces the 0 with -1; a status such as 404 is left alone because ok is false. The
// listener is tested because stop may have cleared it.
void CkTimeLineImpl::onCommitRecordRet(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    bool ok = false;
    int32_t code = codeOf(*result, ok);
    BatchRecordList records = ok ? BatchRecord::createBatchRecordFromDictionary(result->mParseResult) : std::nullopt;
    if (ok && !records) code = -1;
    if (mListener) mListener->commitRecordRet(records, code, mUserData, taskId());
    finish();
}

void CkTimeLineImpl::onDeleteRecordRet(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    bool ok = false;
    int32_t code = codeOf(*result, ok);
    // A deletion reply is read with the same parser as a commit reply, so a change to that parser
    // affects both callbacks.
    BatchRecordList records = ok ? BatchRecord::createBatchRecordFromDictionary(result->mParseResult) : std::nullopt;
    if (ok && !records) code = -1;
    if (mListener) mListener->deleteRecordRet(records, code, mUserData, taskId());
    finish();
}

void CkTimeLineImpl::onGetRecordListRet(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    bool ok = false;
    int32_t code = codeOf(*result, ok);
    // Here the missing value is a null pointer, where the batch handlers use an empty optional.
    // The listener has to test the page before using it.
    auto page = ok ? TimeLine::createTimeLineFromDictionary(result->mParseResult) : nullptr;
    if (ok && !page) code = -1;
    if (mListener) mListener->getRecordListRet(page, code, mUserData, taskId());
    finish();
}

void CkTimeLineImpl::onGetBatchDetailListRet(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    bool ok = false;
    int32_t code = codeOf(*result, ok);
    // A 200 reply without readable batch details reaches the listener as a null detail with code
    // -1.
    auto detail = ok ? BatchDetail::createBatchDetailFromDictionary(result->mParseResult) : nullptr;
    if (ok && !detail) code = -1;
    if (mListener) mListener->getBatchDetailListRet(detail, code, mUserData, taskId());
    finish();
}

void CkTimeLineImpl::onGetImageInfoRet(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    bool ok = false;
    int32_t code = codeOf(*result, ok);
    // The optional separates an unreadable reply from an empty answer: no value turns the code
    // into -1, while an array with no elements keeps the code at 0.
    auto sizes = ok ? ImageSizeInfo::createArrayFromDictionary(result->mParseResult) : std::nullopt;
    if (ok && !sizes) code = -1;
    if (mListener) mListener->getImageInfoRet(sizes, code, mUserData, taskId());
    finish();
}

// The timeline category of the session singleton: each call makes one CkTimeLineImpl.
int32_t CkFeedBox::commitMemoRecord(const std::string& memo, const std::string& batchId, std::any userData,
                                    std::shared_ptr<TimeLineListener> observer) {
    // make_shared is required because send calls shared_from_this. This temporary pointer ends
    // with the statement, so the box outlives the call only through references taken while the
    // request is started. The methods below follow the same rule.
    return std::make_shared<CkTimeLineImpl>()->commitMemoRecord(memo, batchId, std::move(userData), std::move(observer));
}
int32_t CkFeedBox::commitAutoRecord(const std::string& cloudPath, uint64_t recordLength, const std::string& batchId,
                                    std::any userData, std::shared_ptr<TimeLineListener> observer) {
    return std::make_shared<CkTimeLineImpl>()->commitAutoRecord(cloudPath, recordLength, batchId, std::move(userData),
                                                                std::move(observer));
}
int32_t CkFeedBox::commitAddFileRecord(const std::string& cloudPath, const std::string& batchId, std::any userData,
                                       std::shared_ptr<TimeLineListener> observer) {
    return std::make_shared<CkTimeLineImpl>()->commitAddFileRecord(cloudPath, batchId, std::move(userData),
                                                                   std::move(observer));
}
int32_t CkFeedBox::deleteRecord(const std::vector<std::string>& batchIds, std::any userData,
                                std::shared_ptr<TimeLineListener> observer) {
    return std::make_shared<CkTimeLineImpl>()->deleteRecord(batchIds, std::move(userData), std::move(observer));
}
int32_t CkFeedBox::getRecordList(int32_t pageNo, std::any userData, std::shared_ptr<TimeLineListener> observer) {
    return std::make_shared<CkTimeLineImpl>()->getRecordList(pageNo, std::move(userData), std::move(observer));
}
int32_t CkFeedBox::getBatchDetailList(const std::string& batchId, int32_t pageNo, std::any userData,
                                      std::shared_ptr<TimeLineListener> observer) {
    return std::make_shared<CkTimeLineImpl>()->getBatchDetailList(batchId, pageNo, std::move(userData),
                                                                  std::move(observer));
}
int32_t CkFeedBox::getImageInfo(const std::vector<std::shared_ptr<FileRecord>>& files, std::any userData,
                                std::shared_ptr<TimeLineListener> observer) {
    // The filtering of files happens inside the box, so callers may pass null entries or files
    // that are not pictures.
    return std::make_shared<CkTimeLineImpl>()->getImageInfo(files, std::move(userData), std::move(observer));
}

}  // namespace cloud
