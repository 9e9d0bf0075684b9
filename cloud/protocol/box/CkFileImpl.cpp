/*
 * Turns each file operation into an XML command, posts it to the portal and reports the outcome to
 * a listener. The public calls differ in the document they build and the handler they name, while
 * send() stores the listener and user data, sets up the loader and starts the box. When the reply
 * comes, the handler reduces the loader's error, the command status and any action status to a
 * result code, calls the listener if it is still set, and ends in finish(). One object serves one
 * request, since the listener and user data have a single slot each.
 */
#include "cloud/protocol/box/CkFileImpl.h"

#include "cloud/loader/CkXmlLoader.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkHosts.h"
#include "cloud/protocol/box/CkCommandDocuments.h"
#include "cloud/protocol/model/CkFile.h"
#include "cloud/protocol/model/CkFileList.h"
#include "cloud/protocol/model/CkReplyValue.h"
#include "cloud/tools/Util.h"

namespace cloud {

namespace {

// Read afresh for each command, so a request carries the ids the session has when it is built. An
// id the session does not have goes out as an empty string and does not stop the request.
doc::Session sessionNow() {
    auto& box = CkFeedBox::instance();
    return doc::Session{box.getUserId().value_or(""), box.getVantrelSessionId().value_or(""), Util::getPeerId()};
}

// The integer status of Vantrel/Command; nullopt when the reply has none (it could not be read).
std::optional<int32_t> commitStatus(const CkDataLoaderResult& result) {
    // Presence is tested before the value is read, so that a reply without a status stays distinct
    // from one whose status is a number.
    const core::Value* command = reply::command(result.mParseResult);
    if (!command || !reply::has(*command, "status")) return std::nullopt;
    return reply::int32(*command, "status");
}

}  // namespace

// The listener and user data are set before runBox, because the handler reads both once the box is
// running. The object must already be owned by a shared_ptr, or shared_from_this() fails.
// loaderUserData comes back in the result for the handler, while userData goes to the listener.
int32_t CkFileImpl::send(const std::string& document, std::any loaderUserData,
                         void (CkFileImpl::*handler)(const std::shared_ptr<CkDataLoaderResult>&), std::any userData,
                         std::shared_ptr<FileListener> observer) {
    mListener = std::move(observer);
    mUserData = std::move(userData);
    auto loader = createXmlLoader();
    loader->setUrl(CkHosts::portalHost() + "/wireless_interface_netdisk?encrypt=1");
    if (auto sessionId = CkFeedBox::instance().getSessionId()) loader->addCookieWithKey("sessionid", *sessionId);
    loader->setUserData(std::move(loaderUserData));
    loader->setHttpMethodPostWithData(core::Bytes(document.begin(), document.end()));
    setTargetOf(loader, handler);
    setFuture(loader);
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

// The path is sent along as loader data because onGetUserFileList needs it as the base of the
// entries. The user id argument is not used: the command takes the id from the session, as in the
// other calls here.
int32_t CkFileImpl::getUserFileListWithPageNo(const std::string&, const std::string& path, int32_t pageNo,
                                              std::any userData, std::shared_ptr<FileListener> observer) {
    return send(doc::fileList(sessionNow(), path, (pageNo - 1) * kPageSize, kPageSize), path,
                &CkFileImpl::onGetUserFileList, std::move(userData), std::move(observer));
}

int32_t CkFileImpl::getUserFileListWithOffset(const std::string&, const std::string& path, int32_t offset,
                                              std::any userData, std::shared_ptr<FileListener> observer) {
    return send(doc::fileList(sessionNow(), path, offset, -1), path, &CkFileImpl::onGetUserFileList,
                std::move(userData), std::move(observer));
}

int32_t CkFileImpl::getFileProperty(const std::string&, const std::string& path, std::any userData,
                                    std::shared_ptr<FileListener> observer) {
    return send(doc::fileStat(sessionNow(), path), std::any(), &CkFileImpl::onGetFileProperty, std::move(userData),
                std::move(observer));
}

int32_t CkFileImpl::makeDir(const std::string&, const std::string& path, std::any userData,
                            std::shared_ptr<FileListener> observer) {
    return send(doc::fileMakeDir(sessionNow(), path), std::any(), &CkFileImpl::onMakeDir, std::move(userData),
                std::move(observer));
}

int32_t CkFileImpl::deleteFile(const std::string&, const std::string& path, int32_t typeFile, std::any userData,
                               std::shared_ptr<FileListener> observer) {
    return send(doc::fileDelete(sessionNow(), path, typeFile), std::any(), &CkFileImpl::onDeleteFile,
                std::move(userData), std::move(observer));
}

int32_t CkFileImpl::deleteFilesWithPaths(const std::vector<std::string>& paths, const std::vector<int32_t>& pathTypes,
                                         const std::string&, std::any userData, std::shared_ptr<FileListener> observer) {
    // Refused before send(), so this -1 is only a return value and no callback follows it.
    if (paths.size() != pathTypes.size()) return -1;
    return send(doc::fileDeleteMany(sessionNow(), paths, pathTypes), std::any(), &CkFileImpl::onDeleteFilesWithPaths,
                std::move(userData), std::move(observer));
}

int32_t CkFileImpl::moveFile(const std::string&, const std::string& fromPath, const std::string& toPath, bool overwrite,
                             std::any userData, std::shared_ptr<FileListener> observer) {
    return send(doc::fileMove(sessionNow(), fromPath, toPath, overwrite), std::any(), &CkFileImpl::onMoveFile,
                std::move(userData), std::move(observer));
}

int32_t CkFileImpl::copyFile(const std::string&, const std::string& fromPath, const std::string& toPath, bool overwrite,
                             std::any userData, std::shared_ptr<FileListener> observer) {
    return send(doc::fileCopy(sessionNow(), fromPath, toPath, overwrite), std::any(), &CkFileImpl::onCopyFile,
                std::move(userData), std::move(observer));
}

// The order matters: with the listener dropped first, a handler that still runs during
// CkBox::stop() finds none to call.
bool CkFileImpl::stop() {
    mListener.reset();
    return CkBox::stop();
}

// Last step of each handler, after the callback. Dropping the listener releases this object's hold
// on it, and only then is the box marked as done. The status is set to succeeded even when the
// reported code is an error, since it says that the request ran to its end.
void CkFileImpl::finish() {
    mListener.reset();
    setRunnerStatus(kCkRunnerSucceeded);
}

void CkFileImpl::onGetUserFileList(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    std::string base;
    // The pointer form of any_cast gives null for another type instead of throwing, and base then
    // stays empty.
    if (auto p = std::any_cast<std::string>(&result->mUserData)) base = *p;
    std::shared_ptr<CkFileList> list;
    int32_t code = result->mErrCode;
    if (code == 0) {
        code = getStatusCodeFromParseResult(*result);
        // A 200 is turned into 0 for the listener, other statuses pass through as they are. A 404,
        // for example, is reported as 404 with a null list.
        if (code == 200) {
            list = CkFileList::createCkFileListFromDictionary(result->mParseResult, base);
            code = list ? 0 : -1;  // a 200 of another type or without its Response has no list
        }
    }
    if (mListener) mListener->getUserFileListRet(list, code, mUserData, taskId());
    finish();
}

void CkFileImpl::onGetFileProperty(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    std::shared_ptr<CkFile> file;
    int32_t code = result->mErrCode;
    if (code == 0) {
        code = getStatusCodeFromParseResult(*result);
        // The listener gets a file only together with code 0; in the other cases the pointer is
        // null and the code tells why.
        if (code == 200) {
            file = CkFile::createCkFileFromDictionary(result->mParseResult);
            code = file ? 0 : -1;
        }
    }
    if (mListener) mListener->getFilePropertyRet(file, code, mUserData, taskId());
    finish();
}

// Checks from the outside in: loader error, command status, then the status of the first action.
// The code starts as -1, so each early return without its own code is a failure. A command status
// of 200 with an action status of 5 gives 5, and only an action status of 0 gives success.
CkFileImpl::CommitAnswer CkFileImpl::readCommit(const CkDataLoaderResult& result) {
    CommitAnswer answer;
    if (result.mErrCode != 0) {
        answer.code = result.mErrCode;
        return answer;
    }
    auto status = commitStatus(result);
    if (!status) return answer;  // unreadable: a failure, never 0 without a result
    if (*status != 200) {
        answer.code = *status;
        return answer;
    }
    // Can be dereferenced below without a test, because commitStatus() returned a value and does
    // so only when the command exists.
    const core::Value* command = reply::command(result.mParseResult);
    const core::Value* response = reply::child(*command, "Response");
    auto actions = response ? reply::list(*response, "action") : std::vector<const core::Value*>{};
    if (actions.empty()) return answer;  // 200 without its action: reported as -1
    answer.path = reply::text(*actions.front(), "path");
    answer.code = reply::strictInt32(*actions.front(), "status").value_or(-1);
    return answer;
}

void CkFileImpl::onMakeDir(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    auto a = readCommit(*result);
    if (mListener) mListener->makeDirRet(a.path, a.code, mUserData, taskId());
    finish();
}

void CkFileImpl::onDeleteFile(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    auto a = readCommit(*result);
    if (mListener) mListener->deleteFileRet(a.path, a.code, mUserData, taskId());
    finish();
}

void CkFileImpl::onMoveFile(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    auto a = readCommit(*result);
    if (mListener) mListener->moveFileRet(a.path, a.code, mUserData, taskId());
    finish();
}

void CkFileImpl::onCopyFile(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    auto a = readCommit(*result);
    if (mListener) mListener->copyFileRet(a.path, a.code, mUserData, taskId());
    finish();
}

// Reports a summary instead of a status: 0 when all answered actions succeeded, 1 when some did, 2
// when none did. Statuses 0, 0 and 5 give 2 successes, 1 failure and code 1. The counts come from
// the actions in the reply, not from the paths sent. A loader error or a status other than 200 is
// reported as 2 with both counts 0.
void CkFileImpl::onDeleteFilesWithPaths(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    int32_t code = 2, successes = 0, failures = 0;
    auto status = result->mErrCode == 0 ? commitStatus(*result) : std::nullopt;
    if (status && *status == 200) {
        const core::Value* response = reply::child(*reply::command(result->mParseResult), "Response");
        for (const core::Value* a : response ? reply::list(*response, "action") : std::vector<const core::Value*>{}) {
            // An unreadable status is nullopt, which does not equal 0, so that action counts as a
            // failure.
            if (reply::strictInt32(*a, "status") == 0) ++successes;
            else ++failures;
        }
        // No action answered is no path deleted.
        code = successes == 0 ? 2 : (failures == 0 ? 0 : 1);
    }
    if (mListener) mListener->deleteFilesWithPathsRet(code, successes, failures, mUserData, taskId());
    finish();
}

}  // namespace cloud
