/*
 * Sends the pipe commands (log in, log out, list peers, add a file, list files) and hands the
 * decoded answers to a listener. Each public call builds its document from the session and the
 * nick name, then send() stores the listener and user data and starts the box. The replies are
 * read in two ways: actionCode() for commands answered by an action, listCode() for those answered
 * by a list. Each handler calls the listener at most once and then finish(), which lets it go. The
 * CkFeedBox methods at the end are the entry points, with a new object for each request.
 */
#include "cloud/protocol/box/CkSameUserPipeImpl.h"

#include "cloud/loader/CkXmlLoader.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkHosts.h"
#include "cloud/protocol/box/CkCommandDocuments.h"
#include "cloud/protocol/model/CkReplyValue.h"
#include "cloud/tools/Util.h"
#include "common/kv_common.h"

namespace cloud {

namespace {

// Absent session values become empty strings, so a command is still built and sent without a
// login.
doc::Session sessionNow() {
    auto& box = CkFeedBox::instance();
    return doc::Session{box.getUserId().value_or(""), box.getVantrelSessionId().value_or(""), Util::getPeerId()};
}

// Asked for on each call, so a changed nick name shows in the next command. Without one the
// command carries an empty name.
std::string nick() { return kv_common::getNickName().value_or(""); }

// A null peer becomes one with four empty fields, which lets addSupFile build its document without
// further tests. The braces fill PipePeer by position, so their order must follow the fields of
// that struct.
doc::PipePeer peerOf(const std::shared_ptr<CkSupUserPeer>& p) {
    if (!p) return {};
    return {p->mUserId, p->mPeerId, p->mDeviceName, p->mComputerName};
}

}  // namespace

const core::Value* CkSameUserPipeImpl::getCommandDictionary(const core::Value& reply) { return reply::command(reply); }

// The listener and user data must be in place before runBox, because the handlers read them. The
// session cookie is added only when there is a session id. Unlike the file requests, no user data
// is put on the loader, and the handlers here read nothing of the kind from the result.
int32_t CkSameUserPipeImpl::send(const std::string& document,
                                 void (CkSameUserPipeImpl::*handler)(const std::shared_ptr<CkDataLoaderResult>&),
                                 std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData) {
    mListener = std::move(observer);
    mUserData = std::move(userData);
    auto loader = createXmlLoader();
    loader->setUrl(CkHosts::portalHost() + "/wireless_interface_trans");
    if (auto sessionId = CkFeedBox::instance().getSessionId()) loader->addCookieWithKey("sessionid", *sessionId);
    loader->setHttpMethodPostWithData(core::Bytes(document.begin(), document.end()));
    setTargetOf(loader, handler);
    setFuture(loader);
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

int32_t CkSameUserPipeImpl::loginSupWithObserver(std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData) {
    return send(doc::pipeLogin(sessionNow(), nick(), true), &CkSameUserPipeImpl::onLoginSup, std::move(observer),
                std::move(userData));
}

int32_t CkSameUserPipeImpl::logoutSupWithObserver(std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData) {
    return send(doc::pipeLogin(sessionNow(), nick(), false), &CkSameUserPipeImpl::onLogoutSup, std::move(observer),
                std::move(userData));
}

int32_t CkSameUserPipeImpl::getSupPeerListWithObserver(std::shared_ptr<ICkSameUserPipeListener> observer,
                                                       std::any userData) {
    return send(doc::pipePeerList(sessionNow(), nick()), &CkSameUserPipeImpl::onGetSupPeerList, std::move(observer),
                std::move(userData));
}

// A null file is not refused: the command goes out with an empty path and empty peers, and the
// outcome comes from the reply like that of any other file.
int32_t CkSameUserPipeImpl::addSupFile(std::shared_ptr<CkSupFile> file, std::shared_ptr<ICkSameUserPipeListener> observer,
                                       std::any userData) {
    std::string path = file ? file->mFilePath : std::string();
    return send(doc::pipeAddFile(sessionNow(), nick(), peerOf(file ? file->mSourUser : nullptr), path,
                                 peerOf(file ? file->mDestUser : nullptr)),
                &CkSameUserPipeImpl::onAddSupFile, std::move(observer), std::move(userData));
}

int32_t CkSameUserPipeImpl::getSupFileListForFileStatus(int32_t readType, bool allDevice,
                                                        std::shared_ptr<ICkSameUserPipeListener> observer,
                                                        std::any userData) {
    return send(doc::pipeFileList(sessionNow(), nick(), readType, allDevice), &CkSameUserPipeImpl::onGetSupFileList,
                std::move(observer), std::move(userData));
}

// The listener goes first, so that a handler reached while the box is stopping has nobody to call.
bool CkSameUserPipeImpl::stop() {
    mListener.reset();
    return CkBox::stop();
}

// Runs after the callback, since it drops the listener. Succeeded here means that the request is
// over; a failed command ends the same way and is told apart by the code the listener got.
void CkSameUserPipeImpl::finish() {
    mListener.reset();
    setRunnerStatus(kCkRunnerSucceeded);
}

// The loader's error wins, then a command status other than 200, then the action's own status. So
// a command status of 200 with an action status of 3 gives 3, and 0 needs both a 200 and an action
// status of 0.
int32_t CkSameUserPipeImpl::actionCode(const CkDataLoaderResult& result) {
    if (result.mErrCode != 0) return result.mErrCode;
    int32_t status = getStatusCodeFromParseResult(result);
    if (status != 200) return status;
    const core::Value* response = reply::child(*getCommandDictionary(result.mParseResult), "Response");
    const core::Value* action = response ? reply::child(*response, "action") : nullptr;
    // The action carries the outcome: a 200 without it, or with a status that cannot be read, is
    // a failure (-1), never 0.
    return action ? reply::strictInt32(*action, "status").value_or(-1) : -1;
}

// Gives the code and, through response, the node that holds the list. Unlike actionCode(), a 200
// without a Response is still 0 here: response stays null and the listener gets an empty list. The
// pointer is not owned, so callers use it only while they hold the result.
int32_t CkSameUserPipeImpl::listCode(const CkDataLoaderResult& result, const core::Value*& response) {
    // Cleared before the early returns, so that callers can test response alone and need not look
    // at the code.
    response = nullptr;
    if (result.mErrCode != 0) return result.mErrCode;
    int32_t status = getStatusCodeFromParseResult(result);
    if (status != 200) return status;
    response = reply::child(*getCommandDictionary(result.mParseResult), "Response");
    return 0;
}

void CkSameUserPipeImpl::onLoginSup(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    int32_t code = actionCode(*result);
    if (mListener) mListener->onLoginSupRet(code, mUserData, taskId());
    finish();
}

void CkSameUserPipeImpl::onLogoutSup(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    int32_t code = actionCode(*result);
    if (mListener) mListener->onLogoutSupRet(code, mUserData, taskId());
    finish();
}

void CkSameUserPipeImpl::onAddSupFile(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    int32_t code = actionCode(*result);
    if (mListener) mListener->onAddSupFileRet(code, mUserData, taskId());
    finish();
}

// The listener is called on failure too, with the code and an empty list.
void CkSameUserPipeImpl::onGetSupPeerList(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    const core::Value* response = nullptr;
    int32_t code = listCode(*result, response);
    std::vector<std::shared_ptr<CkSupLiveUserPeer>> peers;
    if (response) {
        for (const core::Value* d : reply::list(*response, "dev")) {
            // An entry that gives no peer is skipped without changing the code, so the list can be
            // shorter than the number of dev entries.
            if (auto p = CkSupLiveUserPeer::createSupUserPeerFromDictionary(d)) peers.push_back(std::move(p));
        }
    }
    if (mListener) mListener->onGetSupPeerListRet(code, peers, mUserData, taskId());
    finish();
}

void CkSameUserPipeImpl::onGetSupFileList(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    const core::Value* response = nullptr;
    int32_t code = listCode(*result, response);
    std::vector<std::shared_ptr<CkSupFile>> files;
    // Stays 0 when there is no response to read, so an error is reported with interval 0 and no
    // files.
    int32_t interval = 0;
    if (response) {
        interval = reply::int32(*response, "time_interval");
        for (const core::Value* f : reply::list(*response, "file")) {
            if (auto r = CkSupFile::createSupFileFromDictionary(f)) files.push_back(std::move(r));
        }
    }
    if (mListener) mListener->onGetSupFileListRet(code, files, mUserData, taskId(), interval);
    finish();
}

// The pipe category of the session singleton: each call makes one CkSameUserPipeImpl.
int32_t CkFeedBox::loginSupWithObserver(std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData) {
    // The new object is held here only until the statement ends; send() passes on a shared_ptr to
    // it, which is why it has to be made with make_shared.
    return std::make_shared<CkSameUserPipeImpl>()->loginSupWithObserver(std::move(observer), std::move(userData));
}
int32_t CkFeedBox::logoutSupWithObserver(std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData) {
    return std::make_shared<CkSameUserPipeImpl>()->logoutSupWithObserver(std::move(observer), std::move(userData));
}
int32_t CkFeedBox::getSupPeerListWithObserver(std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData) {
    return std::make_shared<CkSameUserPipeImpl>()->getSupPeerListWithObserver(std::move(observer), std::move(userData));
}
int32_t CkFeedBox::addSupFile(std::shared_ptr<CkSupFile> file, std::shared_ptr<ICkSameUserPipeListener> observer,
                              std::any userData) {
    return std::make_shared<CkSameUserPipeImpl>()->addSupFile(std::move(file), std::move(observer), std::move(userData));
}
// readType and allDevice go into the command as given. The listener gets the reply's time_interval
// along with the files.
int32_t CkFeedBox::getSupFileListForFileStatus(int32_t readType, bool allDevice,
                                               std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData) {
    return std::make_shared<CkSameUserPipeImpl>()->getSupFileListForFileStatus(readType, allDevice, std::move(observer),
                                                                               std::move(userData));
}

}  // namespace cloud
