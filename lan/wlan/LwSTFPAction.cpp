/*
 * Runs the message exchange of a pairing, from building XML to acting on the server's packets.
 * Outgoing messages are built under the action's lock, framed by PacketTransforSTF and put on the
 * packet queue. Incoming packets go through ActionParsePacket, which unframes and parses them and
 * picks one handler; handlers update the shared lists and fields, queue an answer where one is due
 * and then tell the delegate. The lock is not recursive, so code holding it must not call the
 * locking getters, enqueuePacket or the send methods.
 */
#include "lan/wlan/LwSTFPAction.h"

#include <ctime>

#include "lan/http/ssdp/OvSsdpInterface.h"
#include "lan/wlan/PacketTransforSTF.h"
#include "platform/foundation/Clock.h"

namespace {

std::mutex gDefaultLock;
std::shared_ptr<LwSTFPAction> gDefault;
std::function<std::shared_ptr<LwPeer>()> gPeerProvider;

std::shared_ptr<LwPeer> currentPeer() {
    std::function<std::shared_ptr<LwPeer>()> provider;
    {
        std::lock_guard<std::mutex> lock(gDefaultLock);
        // Copied out so that the provider runs without the lock; it could otherwise deadlock by
        // calling back into the functions that take gDefaultLock.
        provider = gPeerProvider;
    }
    if (provider) return provider();
    return OvSsdpInterface::instance().getCurrentPeer();
}

}  // namespace

std::shared_ptr<LwSTFPAction> LwSTFPAction::defaultLwSTFPAction() {
    {
        std::lock_guard<std::mutex> lock(gDefaultLock);
        if (gDefault) return gDefault;
    }
    auto own = currentPeer();
    if (!own) return nullptr;
    auto action = std::make_shared<LwSTFPAction>(*own);
    std::lock_guard<std::mutex> lock(gDefaultLock);
    // The lock was released while the peer was fetched, so another thread may have installed an
    // action meanwhile. The first one is kept and the one made here is dropped, so all callers
    // share one object.
    if (!gDefault) gDefault = action;
    return gDefault;
}

void LwSTFPAction::setCurrentPeerProvider(std::function<std::shared_ptr<LwPeer>()> provider) {
    std::lock_guard<std::mutex> lock(gDefaultLock);
    gPeerProvider = std::move(provider);
}

void LwSTFPAction::resetDefaultForTesting() {
    std::lock_guard<std::mutex> lock(gDefaultLock);
    // Drops only the global reference; code that still holds the old action keeps using it.
    gDefault.reset();
}

LwSTFPAction::LwSTFPAction(const LwPeer& own) {
    int32_t product = own.mProductType;
    mxmlbuilder.initWithInfo(own.mPeerId, own.mDeviceName, static_cast<uint32_t>(product), own.mOsVersion, 3);
}

bool LwSTFPAction::enqueuePacket(const std::string& text) {
    // The queue is held weakly, so this is also null once its owner has released it.
    auto queue = getPacketQueue();
    if (!queue) return false;
    queue->enqueue(MessageCell::text(text));
    return true;
}

std::string LwSTFPAction::getNowTimeSeq() {
    std::time_t t = std::chrono::system_clock::to_time_t(core::Clock::wallTime());
    std::tm tm{};
    // localtime_r fills the local tm, so concurrent callers do not share a buffer. The text, such
    // as 09:05:07, takes 8 characters and a terminator.
    localtime_r(&t, &tm);
    char buf[20];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

// The result tells whether framing worked, not whether a queue took the packet. Must be called
// without mLock, which enqueuePacket() takes through getPacketQueue().
bool LwSTFPAction::queueFramed(const std::string& xml, int code) {
    std::string packet;
    if (PacketTransforSTF::muxSTFPacket(&packet, &xml, code) != 0) return false;
    enqueuePacket(packet);
    return true;
}

bool LwSTFPAction::sendMPReqPacket() {
    std::string xml;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // mdev_id is read directly because getmdev_id() would lock mLock a second time. It holds
        // the id from the last match reply, or is empty before the first.
        mxmlbuilder.BuildMAReqXml(&xml, getNowTimeSeq(), getlongitude(), getlatitude(), getaccuracy(), mdev_id);
    }
    return queueFramed(xml, PacketTransforSTF::kCodeRequest);
}

bool LwSTFPAction::sendSRFReqPacket(const std::string& recvDevId) {
    // Fetched before the lock below, since the getter takes it too. The count and the entries come
    // from one snapshot and so agree; with no list set, 0 files are announced. The order of the
    // files matters, because parseSRFResqPacket() assigns the returned ids by position.
    auto files = getSendFilesArray();
    std::vector<LwFileCellPtr> list = files ? files->getFiles() : std::vector<LwFileCellPtr>{};
    std::string xml;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mxmlbuilder.BuildSRFReqXml(&xml, getNowTimeSeq(), recvDevId, static_cast<int32_t>(list.size()), list);
    }
    return queueFramed(xml, PacketTransforSTF::kCodeRequest);
}

// Answers carry the seq of the request they belong to, not a new time as the requests do.
bool LwSTFPAction::sendPDLResqPacket(const std::string& seq, int32_t status, const std::string& message) {
    std::string xml;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mxmlbuilder.BuildPDLResqXml(&xml, seq, status, message);
    }
    return queueFramed(xml, PacketTransforSTF::kCodeResponse);
}

// parsePFLRReqPacket() does not send this answer itself; it hands the delegate the send_dev_id and
// seq that are needed here.
bool LwSTFPAction::sendPFLRResqPacket(const std::string& seq, int32_t status, const std::string& message,
                                      const std::string& sendDevId) {
    std::string xml;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mxmlbuilder.BuildPFLRResqXml(&xml, seq, status, message, sendDevId);
    }
    return queueFramed(xml, PacketTransforSTF::kCodeResponse);
}

bool LwSTFPAction::sendRSSResqPacket(const std::string& seq, int32_t status, const std::string& message) {
    std::string xml;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mxmlbuilder.BuildRSSResqXml(&xml, seq, status, message);
    }
    return queueFramed(xml, PacketTransforSTF::kCodeResponse);
}

bool LwSTFPAction::sendRSRResqPacket(const std::string& seq, int32_t status, const std::string& message) {
    std::string xml;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mxmlbuilder.BuildRSRResqXml(&xml, seq, status, message);
    }
    return queueFramed(xml, PacketTransforSTF::kCodeResponse);
}

bool LwSTFPAction::ActionParsePacket(std::string_view packet) {
    std::string store;
    int code = PacketTransforSTF::demuxSTFPacket(packet, store);
    if (code == PacketTransforSTF::kCodeNone || code == PacketTransforSTF::kCodeBadRequest ||
        code == PacketTransforSTF::kCodeGatewayTimeout)
        return false;
    LwXMLRecord record;
    // The number returned selects the record type, so each case must name the alternative the
    // parser stored; std::get throws on a mismatch.
    switch (LwXMLParser::ParseXml(store, record)) {
    case 1:
        parseMAResqPacket(std::get<_MAResqInfo>(record));
        break;
    case 2:
        parsePDLReqPacket(std::get<_PDLReqInfo>(record));
        break;
    case 3:
        parseSRFResqPacket(std::get<_SRFResqInfo>(record));
        break;
    case 4:
        parsePFLRReqPacket(std::get<_PFLRReqInfo>(record));
        break;
    case 5:
        parseRSSReqPacket(std::get<_RSSReqInfo>(record));
        break;
    case 6:
        parseRSRReqPacket(std::get<_RSRReqInfo>(record));
        break;
    default:
        break;
    }
    return true;
}

void LwSTFPAction::parseMAResqPacket(const _MAResqInfo& info) {
    // Taken over whatever the status, so the next sendMPReqPacket() sends this id.
    setmdev_id(info.dev_id);
    auto devices = getDeviceArray();
    auto delegate = getDelegate();
    // A lambda, so that the list is read at the moment of the call: after the refill in the
    // success case, unchanged in the empty one.
    auto snapshot = [&] { return devices ? devices->getDevices() : std::vector<LwDeviceCellPtr>{}; };
    // Tested before the status, so a reply without devices reports 1 whatever its status, and the
    // known devices stay listed.
    if (info.pair_dev_num <= 0) {
        if (delegate) delegate->ShowDeviceList(snapshot(), 1);
        return;
    }
    if (info.status == 0) {
        if (devices) {
            // A successful reply replaces the list, whereas parsePDLReqPacket() adds to it.
            // addDevice() drops repeated ids, so the list may end up shorter than the reply.
            devices->cleanDevice();
            for (const auto& d : info.devices) devices->addDevice(d);
        }
        if (delegate) delegate->ShowDeviceList(snapshot(), 0);
    } else if (info.status == 604) {
        // No list is passed for 604, and the stored devices stay as they are. Other non-zero
        // statuses do not reach the delegate.
        if (delegate) delegate->ShowDeviceList(std::nullopt, 604);
    }
}

void LwSTFPAction::parsePDLReqPacket(const _PDLReqInfo& info) {
    if (info.pair_dev_num <= 0) return;
    auto devices = getDeviceArray();
    // Pushed devices join the existing ones. With two listed, a push of one known and one new
    // device leaves three, and the delegate gets all three.
    if (devices)
        for (const auto& d : info.devices) devices->addDevice(d);
    // Sent even when no device list is set; only a push without devices goes unanswered.
    sendPDLResqPacket(info.seq, 0, "");
    if (auto delegate = getDelegate())
        delegate->ShowDeviceList(devices ? devices->getDevices() : std::vector<LwDeviceCellPtr>{}, 2);
}

void LwSTFPAction::parseSRFResqPacket(const _SRFResqInfo& info) {
    auto files = getSendFilesArray();
    if (!files || info.file_id_num <= 0 || info.status != 0) return;
    // Ids can be matched by position only if the server counted as many files as are listed. With
    // three files, a count of 2 leaves all of them without new ids. The cast is sound because
    // values of 0 and below were refused above.
    if (static_cast<size_t>(info.file_id_num) != files->count()) return;
    // Ids are handed out by position: the first returned id to the first file, and so on.
    for (size_t i = 0; i < info.files.size(); ++i)
        if (!files->setFileIdAtIndex(i, info.files[i]->file_id)) break;
}

void LwSTFPAction::parsePFLRReqPacket(const _PFLRReqInfo& info) {
    if (info.file_elem_num <= 0) return;
    if (auto files = getReceiveFilesArray()) {
        // Each offer replaces the previous one, so files from an earlier offer do not mix with
        // these.
        files->cleanFile();
        for (const auto& f : info.files) files->addFile(f);
    }
    // The answer is left to the delegate's side, which gets the sender's id and the seq for it.
    if (auto delegate = getDelegate()) delegate->ShowWantPairPlayDevice(info.send_dev_id, info.seq);
}

void LwSTFPAction::parseRSSReqPacket(const _RSSReqInfo& info) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        msession_id = info.session_id;
        mupload_url = info.upload_url;
    }
    sendRSSResqPacket(info.seq, 0, "");
    // Queued after the answer, so the answer is enqueued first.
    enqueuePacket("quit");
    if (auto delegate = getDelegate()) delegate->CompleteSendShake(info.session_id, info.upload_url, 1);
}

void LwSTFPAction::parseRSRReqPacket(const _RSRReqInfo& info) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        msession_id = info.session_id;
    }
    int32_t status = 0;
    // A non-zero pair_result gives the delegate status 1 and leaves the URLs alone. A zero result
    // needs at least one URL; without one the method returns with the session id stored, but sends
    // no answer and makes no delegate call.
    if (info.pair_result != 0) {
        status = 1;
    } else if (info.download_url_num > 0) {
        auto files = getReceiveFilesArray();
        // The announced number may differ from the entries parsed, and the smaller one bounds the
        // loop: 5 announced with 3 parsed gives 3. Each URL is matched by file id, not by
        // position, and unknown ids are passed over.
        size_t n = std::min(static_cast<size_t>(info.download_url_num), info.files.size());
        for (size_t i = 0; i < n && files; ++i) files->setUrlForFileID(info.files[i]->file_id, info.files[i]->url);
    } else {
        return;
    }
    // The answer carries 0 for a refused pairing too; status goes only to the delegate.
    sendRSRResqPacket(info.seq, 0, "");
    enqueuePacket("quit");
    if (auto delegate = getDelegate()) delegate->CompleteReceiveShake(info.session_id, status);
}

void LwSTFPAction::setPacketQueue(const std::shared_ptr<NSQueue>& queue) {
    std::lock_guard<std::mutex> lock(mLock);
    PacketQueue = queue;
}

// Turns the weak reference into a counted one, so the queue cannot disappear while the caller uses
// it.
std::shared_ptr<NSQueue> LwSTFPAction::getPacketQueue() const {
    std::lock_guard<std::mutex> lock(mLock);
    return PacketQueue.lock();
}

void LwSTFPAction::setDelegate(const std::shared_ptr<LwSTFPActionDelegate>& delegate) {
    std::lock_guard<std::mutex> lock(mLock);
    Delegate = delegate;
}

// Null when no delegate is set or it has been destroyed, so the handlers test the result before
// each call.
std::shared_ptr<LwSTFPActionDelegate> LwSTFPAction::getDelegate() const {
    std::lock_guard<std::mutex> lock(mLock);
    return Delegate.lock();
}

void LwSTFPAction::setDeviceArray(const LwDeviceCellManagerPtr& devices) {
    std::lock_guard<std::mutex> lock(mLock);
    DeviceArray = devices;
}

// mLock protects only the pointer; the list has its own lock. A handler that already fetched the
// old list goes on using it after setDeviceArray().
LwDeviceCellManagerPtr LwSTFPAction::getDeviceArray() const {
    std::lock_guard<std::mutex> lock(mLock);
    return DeviceArray;
}

void LwSTFPAction::setSendFilesArray(const LwFileCellManagerPtr& files) {
    std::lock_guard<std::mutex> lock(mLock);
    SendFilesArray = files;
}

LwFileCellManagerPtr LwSTFPAction::getSendFilesArray() const {
    std::lock_guard<std::mutex> lock(mLock);
    return SendFilesArray;
}

void LwSTFPAction::setReceiveFilesArray(const LwFileCellManagerPtr& files) {
    std::lock_guard<std::mutex> lock(mLock);
    ReceiveFilesArray = files;
}

LwFileCellManagerPtr LwSTFPAction::getReceiveFilesArray() const {
    std::lock_guard<std::mutex> lock(mLock);
    return ReceiveFilesArray;
}

std::string LwSTFPAction::getmdev_id() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mdev_id;
}

void LwSTFPAction::setmdev_id(const std::string& devId) {
    std::lock_guard<std::mutex> lock(mLock);
    mdev_id = devId;
}

// Set by both the RSS and the RSR handler, so it holds the session of whichever came last.
// Returned by value, because a reference would be read outside the lock.
std::string LwSTFPAction::getmsession_id() const {
    std::lock_guard<std::mutex> lock(mLock);
    return msession_id;
}

// Filled by parseRSSReqPacket() alone, so it is empty until such a request arrives.
std::string LwSTFPAction::getmupload_url() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mupload_url;
}
