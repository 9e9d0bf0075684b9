/*
 * Answers the requests that reach this device: each passes through onClientRequest, onClientData
 * and onCompletedRequest, or onKillRequest when its connection ends. Commands are collected in a
 * session and answered here, while other URLs go to the task manager delegate. A file offer blocks
 * its thread in answerOffer until the monitor decides on the main run loop or closeDown refuses
 * it. mLock guards sessions, collected bodies and waiting offers; mDelegateLock guards the monitor
 * and the delegate, which are copied out so that neither is called under a lock.
 */
#include "lan/processor/LwServerProcessor.h"

#include <chrono>

#include "lan/LwDeviceContext.h"
#include "lan/http/LwHttpServerRequest.h"
#include "lan/processor/LwPeerInfo.h"
#include "lan/processor/LwProcessorParser.h"
#include "lan/task/ILwTaskManager.h"
#include "lan/task/LwTaskCodes.h"
#include "lan/task/LwTaskManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace {
const char* kCommandPath = "/ov_server_info?cmd";
}

// Records the decision and wakes the thread in waitForChoice. Without a request it returns false
// and leaves the choice as it was, but still ends the wait. A repeated call replaces the choice,
// which matters only until answerOffer has read it.
bool LwServerMonitorSession::responseWithChooise(bool accept) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mRequest) {
            mNeedRunLoop = false;
            mCv.notify_all();
            return false;
        }
        mChooise = accept;
        mNeedRunLoop = false;
    }
    mCv.notify_all();
    return true;
}

// The predicate covers false wakeups and a decision made before the wait began. There is no
// timeout, so each path that takes over a waiting session must end in responseWithChooise.
void LwServerMonitorSession::waitForChoice() {
    std::unique_lock<std::mutex> lock(mMutex);
    mCv.wait(lock, [this] { return !mNeedRunLoop; });
}

bool LwServerMonitorSession::choice() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mChooise;
}

// Registration needs a shared_ptr to the processor, which does not exist yet inside a constructor.
// A context type that has no context is skipped.
std::shared_ptr<LwServerProcessor> LwServerProcessor::create() {
    auto p = std::make_shared<LwServerProcessor>();
    for (int type = 0; type <= 1; ++type) {
        if (LwDeviceContext* c = LwDeviceContext::getContextByType(type)) c->setServerDelegate(p);
    }
    return p;
}

LwServerProcessor::~LwServerProcessor() = default;

// Mirrors create(): the same two context types are set to null, whichever processor is registered
// there at the time.
void LwServerProcessor::unregister() {
    for (int type = 0; type <= 1; ++type) {
        if (LwDeviceContext* c = LwDeviceContext::getContextByType(type)) c->setServerDelegate(nullptr);
    }
}

void LwServerProcessor::setSpiderMonitor(std::shared_ptr<ILwServerMonitor> monitor) {
    std::lock_guard<std::mutex> lock(mDelegateLock);
    mMonitor = std::move(monitor);
}

void LwServerProcessor::setDataFlowDelegate(std::shared_ptr<ILwTaskManager> delegate) {
    std::lock_guard<std::mutex> lock(mDelegateLock);
    mDataFlowDelegate = std::move(delegate);
}

// Sessions are keyed by mProxy, not by the request object. Null means the request was never
// registered or has been given up. The shared pointer keeps the session alive if it is removed
// meanwhile.
std::shared_ptr<LwRequestSession> LwServerProcessor::sessionOf(const std::shared_ptr<LwServerRequest>& request) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mRequests.find(request->mProxy);
    return it == mRequests.end() ? nullptr : it->second;
}

void LwServerProcessor::removeSession(const std::shared_ptr<LwServerRequest>& request) {
    std::lock_guard<std::mutex> lock(mLock);
    mRequests.erase(request->mProxy);
}

bool LwServerProcessor::onClientRequest(std::shared_ptr<LwServerRequest> request) {
    if (!request) return false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Replaces a session still stored under the same mProxy, so a new request starts with an
        // empty body; onCompletedRequest does not remove sessions.
        mRequests[request->mProxy] = std::make_shared<LwRequestSession>(request);
    }
    if (request->mUrl != kCommandPath) {
        std::shared_ptr<ILwTaskManager> delegate;
        {
            std::lock_guard<std::mutex> lock(mDelegateLock);
            delegate = mDataFlowDelegate;
        }
        if (!delegate || !delegate->onClientRequest(request)) {
            // Without a session, later data for this request is swallowed by onClientData and
            // onCompletedRequest returns false.
            removeSession(request);
            // A body no task claims is closed at once.
            if (!delegate) request->interruptWithDevice(nullptr);
        }
    }
    return true;
}

// Returns true even for a piece that is dropped; only a null request gives false. Command data is
// collected here, other data goes on to the delegate, and a delegate that refuses a piece loses
// the rest of that body.
bool LwServerProcessor::onClientData(LwBodyPiece data, std::shared_ptr<LwServerRequest> request) {
    if (!request) return false;
    if (request->mUrl == kCommandPath) {
        // sessionOf takes mLock itself, so it has to run before the lock below; std::mutex is not
        // recursive.
        auto session = sessionOf(request);
        if (!session) return true;
        std::lock_guard<std::mutex> lock(mLock);
        // Tested before the insert, so mContent does not grow past kMaxCommandBody. A piece that
        // does not fit is dropped whole, and the flag stays set even if a later, smaller piece
        // fits, because the text then has a hole.
        if (session->mContent.size() + data.size() > kMaxCommandBody) {
            session->mTooLarge = true;
        } else {
            session->mContent.insert(session->mContent.end(), data.begin(), data.end());
        }
        return true;
    }
    if (!sessionOf(request)) return true;
    std::shared_ptr<ILwTaskManager> delegate;
    {
        std::lock_guard<std::mutex> lock(mDelegateLock);
        delegate = mDataFlowDelegate;
    }
    if (!delegate || !delegate->onClientData(data, request)) removeSession(request);
    return true;
}

// Works out who asks and which own peer answers, then finishes a file body through the delegate or
// parses and answers a command. For an offer it returns only after the decision.
bool LwServerProcessor::onCompletedRequest(std::shared_ptr<LwServerRequest> request) {
    if (!request) return false;
    auto session = sessionOf(request);
    if (!session) return false;
    auto cookie = request->mHeaders.find("Cookie");
    std::shared_ptr<LwPeer> peer;
    if (cookie != request->mHeaders.end()) peer = LwPeerInfo::createPeerFromCookies(cookie->second);
    std::shared_ptr<LwDevice> own;
    if (peer) {
        // The cookies carry no device type, so it is taken from the request.
        peer->mDeviceType = request->mType;
        // The peer is where the request came from, whatever its Cookie says.
        if (auto* http = dynamic_cast<LwHttpServerRequest*>(request.get()); http && !http->remoteIp().empty()) {
            peer->mIp = http->remoteIp();
        }
        session->mPeer = peer;
        // The own peer comes from the sender's context; without a usable Cookie the request's type
        // picks the context instead.
        if (LwDeviceContext* c = peer->getContext()) own = c->getCurrentPeer();
    } else if (LwDeviceContext* c = LwDeviceContext::getContextByType(request->mType)) {
        own = c->getCurrentPeer();
    }

    if (request->mUrl != kCommandPath) {
        std::shared_ptr<ILwTaskManager> delegate;
        {
            std::lock_guard<std::mutex> lock(mDelegateLock);
            delegate = mDataFlowDelegate;
        }
        // The delegate decides: 200 is sent only if it returns true and a response object exists.
        // Otherwise nothing is sent from here.
        if (delegate && delegate->onCompletedRequest(request) && request->mResponse) {
            request->mResponse->setMResponseStatus(200);
            request->responseWithDevice(peer);
        }
        return true;
    }

    core::Bytes body;
    bool tooLarge;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Copied so that parsing, which may write an avatar file, runs without the lock.
        body = session->mContent;
        tooLarge = session->mTooLarge;
    }
    // An oversized body becomes an empty result of type 0 and takes the same 400 path as
    // unreadable text. Without a Cookie the sender id is empty, so no avatar is stored.
    auto result = tooLarge ? std::make_shared<LwProcessorParserResult>()
                           : LwProcessorParser::parseRequestXml(body, peer ? peer->getPeerId() : std::string());
    if (!result || result->mType == 0 || (result->mType == 2 && (!peer || !result->group()))) {
        // Unreadable or unknown commands, and offers from a request that names no device.
        if (request->mResponse) request->mResponse->setMResponseStatus(400);
        request->responseWithDevice(own);
        return true;
    }
    if (result->mType == 1) {
        // Either argument leads to our own description, since the parser looks up the current peer
        // in the context of the device it is given.
        const std::string text = LwProcessorParser::responseStringForRequestDevice(peer ? peer : own);
        if (request->mResponse) {
            request->mResponse->mResponseData.assign(text.begin(), text.end());
            request->mResponse->setMResponseStatus(200);
        }
        request->responseWithDevice(own);
        if (auto introduced = result->peer()) {
            // The answer has already gone out, so the monitor cannot delay it. The weak pointer
            // lets the processor be destroyed before the posted call runs.
            std::weak_ptr<LwServerProcessor> weak = weak_from_this();
            core::RunLoop::main().post([weak, introduced] {
                auto self = weak.lock();
                if (!self) return;
                std::shared_ptr<ILwServerMonitor> monitor;
                {
                    std::lock_guard<std::mutex> lock(self->mDelegateLock);
                    monitor = self->mMonitor;
                }
                if (monitor) monitor->onReceivedDeviceInfo(introduced);
            });
        }
        return true;
    }
    if (result->mType == 2) answerOffer(session, result->group(), own);
    return true;
}

void LwServerProcessor::onKillRequest(std::shared_ptr<LwServerRequest> request) {
    if (!request) return;
    // A body refused earlier has no session and is not reported to the delegate again.
    if (request->mUrl != kCommandPath && sessionOf(request)) {
        std::shared_ptr<ILwTaskManager> delegate;
        {
            std::lock_guard<std::mutex> lock(mDelegateLock);
            delegate = mDataFlowDelegate;
        }
        // A body whose connection ends is finished like a completed one (short bodies fail).
        if (delegate) delegate->onCompletedRequest(request);
    }
    removeSession(request);
}

// Runs on the main run loop. The monitor is read again because it may have been cleared since the
// offer was posted; refusing then releases the thread that waits in answerOffer.
void LwServerProcessor::sendReceiveSendFileActionToUI(const std::shared_ptr<LwReceiveSendFileInfo>& info) {
    std::shared_ptr<ILwServerMonitor> monitor;
    {
        std::lock_guard<std::mutex> lock(mDelegateLock);
        monitor = mMonitor;
    }
    if (monitor) {
        monitor->onReceivedUploadFilesRequest(info->mFileGrop, info->mDevice, info->mSession);
    } else {
        info->mSession->responseWithChooise(false);
    }
}

// Refuses the offers still waiting and gives their threads up to five seconds to finish, then
// returns even if some have not.
void LwServerProcessor::closeDown() {
    std::set<std::shared_ptr<LwServerMonitorSession>> waiting;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Set under the same lock as the swap. An offer is therefore either in the swapped set and
        // refused below, or sees mClosing and does not wait.
        mClosing = true;
        waiting.swap(mWaiting);
    }
    // Called without mLock, because the woken threads need it to leave mWaiting and to lower
    // mAnswering.
    for (const auto& s : waiting) s->responseWithChooise(false);
    std::unique_lock<std::mutex> lock(mLock);
    mAnswered.wait_for(lock, std::chrono::seconds(5), [this] { return mAnswering == 0; });
}

// Blocks the calling thread until the offer is decided. The decision arrives through a post to the
// main run loop, so calling this on that loop would wait forever. The session must have a peer and
// the group must not be null; onCompletedRequest checks both.
void LwServerProcessor::answerOffer(const std::shared_ptr<LwRequestSession>& session,
                                    const std::shared_ptr<LwShakeFileGroup>& group, const std::shared_ptr<LwDevice>& own) {
    const auto& request = session->mRequest;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Counted from the very start, so closeDown waits for this offer whatever stage it has
        // reached.
        ++mAnswering;
    }
    auto monitorSession = std::make_shared<LwServerMonitorSession>();
    auto manager = LwTaskManager::taskManager();
    // Made before the decision because a refusal sends a transaction id too.
    LwToken token = manager->freshToken(session->mPeer->getPeerId());
    monitorSession->mRequest = request;
    // Must be set before the session is posted: set afterwards, it could overwrite a quick
    // decision and leave waitForChoice stuck.
    monitorSession->mNeedRunLoop = true;

    bool haveMonitor;
    {
        std::lock_guard<std::mutex> lock(mDelegateLock);
        haveMonitor = static_cast<bool>(mMonitor);
    }
    bool wait;
    {
        std::lock_guard<std::mutex> lock(mLock);
        wait = haveMonitor && !mClosing;
        if (wait) mWaiting.insert(monitorSession);
    }
    if (wait) {
        auto info = std::make_shared<LwReceiveSendFileInfo>();
        info->mFileGrop = group;
        info->mDevice = session->mPeer;
        info->mSession = monitorSession;
        std::weak_ptr<LwServerProcessor> weak = weak_from_this();
        core::RunLoop::main().post([weak, info] {
            if (auto self = weak.lock()) {
                self->sendReceiveSendFileActionToUI(info);
            } else {
                info->mSession->responseWithChooise(false);
            }
        });
        monitorSession->waitForChoice();
        // If closeDown has swapped the set meanwhile, the erase finds nothing and does no harm.
        std::lock_guard<std::mutex> lock(mLock);
        mWaiting.erase(monitorSession);
    } else {
        // Nobody can decide: the offer is refused at once.
        monitorSession->responseWithChooise(false);
    }

    const bool accepted = monitorSession->choice();
    if (accepted) {
        if (request->mResponse) request->mResponse->setMResponseStatus(200);
        // An offer of type 2 lists URLs that this device fetches itself; for other types the peer
        // sends the bodies.
        const int32_t type = group->mType == 2 ? LwTaskType::kFetch : LwTaskType::kReceive;
        // The records are live before the answer leaves, so the first body finds its file; the
        // rows are written after it, so a large offer is answered at once.
        manager->createTaskRecords(*group, type, session->mPeer, token);
        monitorSession->mToken = token;
        monitorSession->mDevice = session->mPeer;
        manager->updateTask(token, session->mPeer, LwFileStatus::kWaiting, LwErrCode::kNone);
    } else {
        // A refusal answers 400 and posts a notification; no task records are created for it.
        if (request->mResponse) request->mResponse->setMResponseStatus(400);
        monitorSession->mToken = token;
        core::NotificationCenter::defaultCenter().post("kv_app_file_transfer_reject");
    }
    // On acceptance this is the inner token under which the records were just created.
    if (request->mResponse) request->mResponse->mCookies["transaction_id"] = token.getInnerToken();
    request->responseWithDevice(own);
    if (accepted) manager->storeTaskRows(token);
    std::lock_guard<std::mutex> lock(mLock);
    // Lowered last, after the rows are stored, so the wait in closeDown covers that writing as
    // well.
    --mAnswering;
    mAnswered.notify_all();
}
