// The same-account device pipe of the reference service: the logged-in devices of each
// account, and relay records that are handed out once to the device they name. Kept in memory
// (the pipe is a meeting point of live devices, not storage). The poll interval given to the
// devices is the component's setting, 60 s unless a test changes it.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "services/cloud/CloudService.h"
#include "services/cloud/DiskStore.h"

namespace cloudsvc {

// The mutex guards both maps and the poll interval. Handlers hold it for as long as they use a
// reference into a map, since requests may run at the same time.
struct PipeStore {
    struct Device {
        std::string userId, peerId, device, computerName;
        int64_t loginTime = 0;
    };
    // One file offered by one device to another. The url is filled in only once the record has
    // been accepted.
    struct Record {
        std::map<std::string, std::string> attrs;  // src_*, dst_*, src_path
        std::string url;
        bool toAll = false;
    };
    std::mutex mutex;
    std::map<std::string, std::vector<Device>> devices;  // by account, in login order
    std::map<std::string, std::vector<Record>> records;  // by account, in arrival order
    int pollInterval = 60;
};

namespace {

// The handlers and setPipePollInterval must all ask for the same component name, as that is how
// they share one store.
std::shared_ptr<PipeStore> pipeOf(CloudService& svc) {
    return svc.component<PipeStore>("pipe", [] { return std::make_shared<PipeStore>(); });
}

// This uses the wall clock, not a steady one, because the value is sent to devices as their login
// time.
int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

PortalReply handleLoginDevice(CloudService& svc, const PortalRequest& req) {
    PortalReply reply;
    auto pipe = pipeOf(svc);
    std::lock_guard<std::mutex> lock(pipe->mutex);
    // Indexing creates an empty list for an account seen for the first time, so a first login
    // needs no special case.
    auto& list = pipe->devices[req.member.userId];
    for (const XmlNode* action : req.request->childrenNamed("action")) {
        std::string type = action->attrOr("type");
        std::string peer = action->attrOr("peerid");
        int status = 0;
        // Dropping the peer's old entry first keeps one entry per peer: a device that logs in
        // again moves to the end with a new login time. For "rm" this line is the whole removal.
        std::erase_if(list, [&](const PipeStore::Device& d) { return d.peerId == peer; });
        if (peer.empty() || action->attrOr("userid") != req.member.userId) {
            status = 8;
        } else if (type == "add") {
            list.push_back({req.member.userId, peer, action->attrOr("device"), action->attrOr("computer_name"), nowSeconds()});
        } else if (type != "rm") {
            status = 8;
        }
        // Each action gets its own status in request order, so one refused action does not stop
        // the others.
        reply.response.add("action").set("type", type).set("peerid", peer).set("status", std::to_string(status));
    }
    return reply;
}

PortalReply handleListDevices(CloudService& svc, const PortalRequest& req) {
    PortalReply reply;
    auto pipe = pipeOf(svc);
    std::lock_guard<std::mutex> lock(pipe->mutex);
    for (const auto& d : pipe->devices[req.member.userId]) {
        reply.response.add("dev")
            .set("userid", d.userId)
            .set("peerid", d.peerId)
            .set("device", d.device)
            .set("computer_name", d.computerName)
            .set("login_time", std::to_string(d.loginTime));
    }
    return reply;
}

PortalReply handleAddRecord(CloudService& svc, const PortalRequest& req) {
    PortalReply reply;
    auto pipe = pipeOf(svc);
    auto disk = svc.component<DiskStore>("disk", [&svc] { return std::make_shared<DiskStore>(svc.dataDir() + "/disk"); });
    for (const XmlNode* action : req.request->childrenNamed("action")) {
        PipeStore::Record r;
        // All nine keys are set even where the request lacks them, so a delivered record has the
        // same set of attributes each time.
        for (const char* key : {"src_userid", "src_peerid", "src_device", "src_computer_name", "src_path", "dst_userid",
                                "dst_peerid", "dst_device", "dst_computer_name"})
            r.attrs[key] = action->attrOr(key);
        r.toAll = action->attrOr("to_all_dst_dev") == "true";
        int status = 0;
        // Records travel within one account only, and name a file the sender has.
        auto node = disk->stat(req.member.userId, r.attrs["src_path"]);
        // Both ends must be the logged-in member. The file was looked up under that member's id as
        // well, not under the src_userid the request claims.
        if (r.attrs["dst_userid"] != req.member.userId || r.attrs["src_userid"] != req.member.userId) {
            status = 8;
        } else if (!node || node->type != 1 || node->status != 0) {
            status = DiskStore::kNotFound;
        } else {
            // The link is built from the node id, while src_path travels along only as an
            // attribute.
            r.url = svc.baseUrl() + "/disk/file/" + node->nodeId;
            // The lock is taken just for the push, so the disk lookup above does not hold up other
            // pipe requests.
            std::lock_guard<std::mutex> lock(pipe->mutex);
            pipe->records[req.member.userId].push_back(r);
        }
        reply.response.add("action").set("type", "add").set("status", std::to_string(status));
    }
    return reply;
}

PortalReply handleListRecords(CloudService& svc, const PortalRequest& req) {
    PortalReply reply;
    auto pipe = pipeOf(svc);
    std::lock_guard<std::mutex> lock(pipe->mutex);
    std::string me = req.request->attrOr("peerid");
    bool all = req.request->attrOr("to_all_dst_dev") == "true";
    auto& list = pipe->records[req.member.userId];
    // Every listing tells the device how long to wait, so a changed interval reaches it with its
    // next poll.
    reply.response.set("time_interval", std::to_string(pipe->pollInterval));
    std::vector<PipeStore::Record> kept;
    for (auto& r : list) {
        // A record matches when it names this peer, was sent to all devices, or the request itself
        // asks for all.
        bool mine = r.attrs["dst_peerid"] == me || r.toAll || all;
        // A sender never receives its own record. If A sends one to all devices, A's poll keeps it
        // in the list, and B's poll delivers it and removes it.
        if (!mine || r.attrs["src_peerid"] == me) {
            kept.push_back(r);
            continue;
        }
        // This reference points into the reply's list of children, so it must be filled before the
        // next add, which may move them.
        XmlNode& f = reply.response.add("file");
        for (auto& [k, v] : r.attrs) f.set(k, v);
        f.set("url", r.url).set("read_type", req.request->attrOr("read_type", "0"));
    }
    // Handed out once: a delivered record is gone.
    list = std::move(kept);
    return reply;
}

}  // namespace

void installPipeModule(CloudService& svc) {
    svc.registerCommand("commit_login_dev_req", handleLoginDevice);
    svc.registerCommand("list_login_dev_req", handleListDevices);
    svc.registerCommand("commit_trans_file_req", handleAddRecord);
    svc.registerCommand("list_trans_file_req", handleListRecords);
}

// It takes the lock because a listing may be reading the interval at the same moment.
void setPipePollInterval(CloudService& svc, int seconds) {
    auto pipe = pipeOf(svc);
    std::lock_guard<std::mutex> lock(pipe->mutex);
    pipe->pollInterval = seconds;
}

}  // namespace cloudsvc
