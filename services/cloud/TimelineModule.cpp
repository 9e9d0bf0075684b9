// The timeline of the reference service: batches of memos, recordings, web favourites and
// net-disk additions per account, merged by batch id, newest first, read in pages; the files of
// a net-disk batch; picture sizes by content id. Kept in memory and written to
// "timeline.json" in the data folder after every change.
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "services/cloud/CloudService.h"
#include "services/cloud/DiskStore.h"
#include "services/cloud/PrivateFiles.h"
#include "services/cloud/ThumbMaker.h"
#include "services/cloud/TimelineModule.h"

namespace cloudsvc {

namespace {

// Holds one JSON object that maps an account's user id to an array of batches, each with batch_id,
// class, batch_time, attrs and files. The class does no locking itself: callers hold mutex from
// the call to batches until they are done with the reference, and through save.
class TimelineStore {
public:
    explicit TimelineStore(std::string file) : mFile(std::move(file)) {
        std::ifstream in(mFile);
        // A missing file and one that does not parse both begin as an empty timeline; the next
        // save then writes a new file in its place.
        if (in) {
            try {
                in >> mData;
            } catch (...) {
                mData = nlohmann::json::object();
            }
        }
        // Covers the null left when there was no file, and valid JSON of another kind, since
        // indexing by account needs an object.
        if (!mData.is_object()) mData = nlohmann::json::object();
    }

    std::mutex mutex;
    // Gives a reference into the store, so changes through it are changes to the timeline. An
    // unknown account gets an empty array on the way, even when the caller only reads.
    nlohmann::json& batches(const std::string& account) {
        auto& a = mData[account];
        if (!a.is_array()) a = nlohmann::json::array();
        return a;
    }
    void save() {
        // Written beside the real file and renamed over it only when complete, so an interrupted
        // write leaves the previous timeline in place. Failure is not reported: memory then stays
        // ahead of the file until a later save works.
        std::string tmp = mFile + ".tmp";
        FILE* out = fopenPrivate(tmp, "w");
        if (!out) return;
        // Invalid UTF-8 in a path or attribute is replaced in the output; the default handling
        // would throw out of save.
        std::string text = mData.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        // fclose comes first in the expression so that the file is closed even after a short
        // write. Its result counts because buffered data may fail only at this point.
        ok = std::fclose(out) == 0 && ok;
        if (ok) std::rename(tmp.c_str(), mFile.c_str());
    }

private:
    std::string mFile;
    nlohmann::json mData;
};

// The handlers and seedTimeline all get the store here. Their locking works only as long as they
// share one object, so a TimelineStore should not be built elsewhere.
std::shared_ptr<TimelineStore> storeOf(CloudService& svc) {
    return svc.component<TimelineStore>("timeline", [&svc] { return std::make_shared<TimelineStore>(svc.dataDir() + "/timeline.json"); });
}

std::shared_ptr<DiskStore> diskOf(CloudService& svc) {
    return svc.component<DiskStore>("disk", [&svc] { return std::make_shared<DiskStore>(svc.dataDir() + "/disk"); });
}

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A missing attribute, text that is no number and a number too big for int all give the fallback.
// Trailing text is ignored, so "12x" reads as 12; the range is left to the callers.
int intAttr(const XmlNode& n, const char* key, int fallback) {
    try {
        return std::stoi(n.attrOr(key, std::to_string(fallback)));
    } catch (...) {
        return fallback;
    }
}

// Judges by the ending alone, ignoring case: "/a/Trip.JPG" is an image. A name without a dot is
// "other", and so is "/a.b/file", whose text after the last dot is "b/file".
std::string subclassOf(const std::string& path) {
    auto dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (auto& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const char* e : {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff"})
        if (ext == e) return "image";
    for (const char* e : {"mp4", "mov", "m4v", "3gp", "avi"})
        if (ext == e) return "video";
    for (const char* e : {"mp3", "aac", "m4a", "wav", "caf", "amr"})
        if (ext == e) return "audio";
    return "other";
}

// Describes one path as the disk has it now, not as it was when the batch was committed. A path
// that is gone, is not of type 1 or has a non-zero status is answered as "rm", so every listed
// path still gets its element.
void writeFile(CloudService& svc, XmlNode& x, const std::string& account, const std::string& path) {
    auto node = diskOf(svc)->stat(account, path);
    if (!node || node->type != 1 || node->status != 0) {
        x.set("action_type", "rm").set("path", path);
        return;
    }
    std::string url = svc.baseUrl() + "/disk/file/" + node->nodeId;
    // Decided by the name's ending only; the body is not opened to see whether a thumbnail can be
    // made.
    bool picture = subclassOf(path) == "image";
    x.set("action_type", "add_file")
        .set("subclass", subclassOf(path))
        .set("path", path)
        .set("status", "0")
        .set("type", "1")
        .set("revision", std::to_string(node->revision))
        .set("gcid", node->gcid)
        .set("cid", node->cid)
        .set("size", std::to_string(node->size))
        .set("section", node->section)
        .set("last_modified", "")
        .set("url", url)
        .set("icon", "")
        .set("has_thumbnail", picture ? "true" : "false")
        .set("thumbnail_url", picture ? svc.baseUrl() + "/disk/thumb/" + node->nodeId : "")
        .set("share_url", url)
        .set("has_props", "false");
}

void writeBatch(CloudService& svc, XmlNode& x, const std::string& account, const nlohmann::json& b, int filesShown) {
    // The stored attributes go first so that class, batch_id and batch_time below replace any of
    // the same name. Values must be strings or get throws, which is why both ways of adding a
    // batch store only strings here.
    for (auto& [k, v] : b["attrs"].items()) x.set(k, v.get<std::string>());
    x.set("class", b["class"].get<std::string>())
        .set("batch_id", b["batch_id"].get<std::string>())
        .set("batch_time", std::to_string(b["batch_time"].get<int64_t>()));
    const std::string cls = b["class"];
    if (cls == "audio") {
        // Link and size are looked up at each listing. When the recording is not on the disk the
        // batch is still sent, just without them.
        std::string path = b["attrs"].value("path", "");
        auto node = diskOf(svc)->stat(account, path);
        if (node && node->status == 0) {
            std::string url = svc.baseUrl() + "/disk/file/" + node->nodeId;
            x.set("url", url).set("share_url", url).set("size", std::to_string(node->size));
        }
    } else if (cls == "netdisk") {
        const auto& files = b["files"];
        std::string first;
        bool mixed = false;
        for (auto& f : files) {
            std::string s = subclassOf(f.get<std::string>());
            // subclassOf never gives an empty text, so first is empty only for the first file.
            // With a.jpg, b.png and c.mp4 the subclass is "image" and the mixed flag turns true at
            // the third.
            if (first.empty()) first = s;
            else if (s != first) mixed = true;
        }
        x.set("num_file", std::to_string(files.size()))
            .set("netdisk_num_file", std::to_string(std::min<size_t>(files.size(), static_cast<size_t>(filesShown))))
            .set("subclass", first)
            .set("is_mix_subclass", mixed ? "true" : "false");
        for (size_t i = 0; i < files.size() && static_cast<int>(i) < filesShown; ++i)
            writeFile(svc, x.add("file"), account, files[i].get<std::string>());
    }
}

// Applies the actions in the order sent, under one lock, so a later action sees what an earlier
// one did. A refused action gets its own status and does not stop the rest; a type other than
// "add" or "rm" gets no answer element.
PortalReply handleCommitBatch(CloudService& svc, const PortalRequest& req) {
    PortalReply reply;
    auto store = storeOf(svc);
    std::lock_guard<std::mutex> lock(store->mutex);
    auto& batches = store->batches(req.member.userId);
    for (const XmlNode* action : req.request->childrenNamed("action")) {
        std::string type = action->attrOr("type");
        std::string id = action->attrOr("batch_id");
        // Points into the array and is looked up afresh for every action, because adding or
        // erasing batches moves the elements.
        nlohmann::json* found = nullptr;
        for (auto& b : batches)
            if (b["batch_id"] == id) found = &b;
        if (type == "add") {
            std::string cls = action->attrOr("class");
            bool known = cls == "memo" || cls == "audio" || cls == "netdisk" || cls == "webfavo";
            // An id belongs to the class it was first used with. An empty id, an unknown class or
            // the same id under another class is answered with status 8 and changes nothing.
            if (id.empty() || !known || (found && (*found)["class"] != cls)) {
                reply.response.add("action").set("type", "add_file").set("batch_id", id).set("status", "8");
                continue;
            }
            if (!found) {
                batches.push_back({{"batch_id", id}, {"class", cls}, {"batch_time", nowSeconds()},
                                   {"attrs", nlohmann::json::object()}, {"files", nlohmann::json::array()}});
                // push_back may have moved the array, so the pointer is taken from the new last
                // element.
                found = &batches.back();
            }
            for (auto& [k, v] : action->attrs) {
                // These steer the action and are not attributes of the batch. The others are
                // copied, and a later add with the same id overwrites equal names.
                if (k == "type" || k == "batch_id" || k == "class" || k == "action_type") continue;
                // A net-disk path goes to files instead, because one batch has many. Two adds with
                // id "b1" for /a.jpg and /b.jpg give one batch with two files and the batch_time
                // of the first add.
                if (cls == "netdisk" && k == "path") continue;
                (*found)["attrs"][k] = v;
            }
            // Additions with the same batch id merge into one batch.
            if (cls == "netdisk") (*found)["files"].push_back(action->attrOr("path"));
            reply.response.add("action")
                .set("type", "add_file")
                .set("class", cls)
                .set("batch_id", id)
                .set("batch_time", std::to_string((*found)["batch_time"].get<int64_t>()))
                .set("status", "0");
        } else if (type == "rm") {
            bool removed = false;
            for (auto it = batches.begin(); it != batches.end(); ++it) {
                if ((*it)["batch_id"] == id) {
                    batches.erase(it);
                    removed = true;
                    // erase makes the iterator invalid, so the loop must end here; removing an id
                    // that is not there is answered with status 5.
                    break;
                }
            }
            reply.response.add("action").set("type", "rm").set("batch_id", id).set("status", removed ? "0" : "5");
        }
    }
    // Written once for the whole request, after the last action, so the file gets all of its
    // changes together.
    store->save();
    return reply;
}

PortalReply handleListBatch(CloudService& svc, const PortalRequest& req) {
    PortalReply reply;
    auto store = storeOf(svc);
    std::lock_guard<std::mutex> lock(store->mutex);
    auto ordered = store->batches(req.member.userId);  // a copy, ordered below
    std::vector<nlohmann::json> list(ordered.begin(), ordered.end());
    bool desc = req.request->attrOr("desc", "true") != "false";
    // Stable, so batches with equal times keep their stored order in both directions and pages do
    // not shuffle between requests.
    std::stable_sort(list.begin(), list.end(), [desc](const nlohmann::json& a, const nlohmann::json& b) {
        int64_t ta = a["batch_time"], tb = b["batch_time"];
        return desc ? ta > tb : ta < tb;
    });
    std::string cls = req.request->attrOr("class");
    // Filtering comes before paging, so that offset and num_batch count only batches of the wanted
    // class.
    if (!cls.empty()) std::erase_if(list, [&](const nlohmann::json& b) { return b["class"] != cls; });
    int offset = std::max(0, intAttr(*req.request, "offset", 0));
    int max = intAttr(*req.request, "max", 50);
    // A negative or too large max becomes 50, but 0 stays 0 and gives only the count. With 120
    // batches, offset 100 and max 50 send the last 20.
    if (max < 0 || max > 50) max = 50;
    int shown = std::max(0, intAttr(*req.request, "netdisk_num_file", 1));
    // num_batch is the number of batches the account has (of the class asked for), whatever the
    // page; a client knows it has read everything when a page holds no batch.
    for (size_t i = static_cast<size_t>(offset); i < list.size() && static_cast<int>(i) < offset + max; ++i)
        writeBatch(svc, reply.response.add("batch"), req.member.userId, list[i], shown);
    reply.response.set("num_batch", std::to_string(list.size()));
    return reply;
}

// Pages through the files of one batch in the order they were added, with the same limits as the
// batch list. An id the account does not have gives 404 without a response element.
PortalReply handleBatchFiles(CloudService& svc, const PortalRequest& req) {
    PortalReply reply;
    auto store = storeOf(svc);
    std::lock_guard<std::mutex> lock(store->mutex);
    std::string id = req.request->attrOr("batch_id");
    for (auto& b : store->batches(req.member.userId)) {
        if (b["batch_id"] != id) continue;
        const auto& files = b["files"];
        int offset = std::max(0, intAttr(*req.request, "offset", 0));
        int max = intAttr(*req.request, "max", 50);
        if (max < 0 || max > 50) max = 50;
        // num_file counts the files of this page (the page after the last one reports 0).
        size_t shown = 0;
        for (size_t i = static_cast<size_t>(offset); i < files.size() && static_cast<int>(i) < offset + max; ++i) {
            writeFile(svc, reply.response.add("file"), req.member.userId, files[i].get<std::string>());
            ++shown;
        }
        reply.response.set("batch_id", id).set("num_file", std::to_string(shown));
        return reply;
    }
    reply.status = 404;
    reply.omitResponse = true;
    return reply;
}

// Uses only the disk, so it takes no timeline lock. Nodes that cannot be found or measured are
// left out; the answer may be shorter than the request and has to be matched by gcid, not by
// position.
PortalReply handleImageInfo(CloudService& svc, const PortalRequest& req) {
    PortalReply reply;
    for (const XmlNode* node : req.request->childrenNamed("node")) {
        std::string gcid = node->attrOr("gcid");
        // Only pictures the asking account holds: a content id says nothing about another's.
        auto file = diskOf(svc)->bodyFileOfCid(req.member.userId, gcid);
        auto size = file ? pictureSize(*file) : std::nullopt;
        if (!size) continue;
        reply.response.add("node")
            .set("gcid", gcid)
            .set("width", std::to_string(size->first))
            .set("height", std::to_string(size->second));
    }
    return reply;
}

}  // namespace

// Takes the store's lock itself, so the caller must not hold it. Entries without a text batch_id
// or with an unknown class are skipped and not counted; -1 means the list as a whole was no array.
int seedTimeline(CloudService& svc, const std::string& userId, const nlohmann::json& list) {
    if (!list.is_array()) return -1;
    auto store = storeOf(svc);
    std::lock_guard<std::mutex> lock(store->mutex);
    auto& batches = store->batches(userId);
    int added = 0;
    for (const auto& b : list) {
        if (!b.is_object() || !b.contains("batch_id") || !b["batch_id"].is_string()) continue;
        const std::string cls = b.value("class", "");
        if (cls != "memo" && cls != "audio" && cls != "netdisk" && cls != "webfavo") continue;
        nlohmann::json batch = {{"batch_id", b["batch_id"]},
                                {"class", cls},
                                {"batch_time", b.value("batch_time", nowSeconds())},
                                {"attrs", nlohmann::json::object()},
                                {"files", nlohmann::json::array()}};
        if (b.contains("attrs") && b["attrs"].is_object()) {
            // Values that are not strings are dropped here because writeBatch later reads each one
            // as a string.
            for (auto& [k, v] : b["attrs"].items())
                if (v.is_string()) batch["attrs"][k] = v;
        }
        if (b.contains("files") && b["files"].is_array()) {
            for (auto& f : b["files"])
                if (f.is_string()) batch["files"].push_back(f);
        }
        // Removing and then appending makes the replacement complete: nothing of the old batch is
        // merged. If the list itself has an id twice, the last entry stays, yet both are counted.
        for (auto it = batches.begin(); it != batches.end();) {
            if ((*it)["batch_id"] == batch["batch_id"]) it = batches.erase(it);
            else ++it;
        }
        batches.push_back(std::move(batch));
        ++added;
    }
    store->save();
    return added;
}

void installTimelineModule(CloudService& svc) {
    // {"account": name, "batches": [{"batch_id", "class", "batch_time", "attrs": {..}, "files": [paths]}]}
    // puts batches on an account's timeline as they stand (a batch of the same id is replaced).
    svc.post("/_admin/timeline", [&svc](const httplib::Request& req, httplib::Response& res) {
        // Parsing is told not to throw; bad JSON comes back as a discarded value, which the next
        // line answers like an unknown account, with 404.
        auto j = nlohmann::json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
        auto account = (j.is_discarded() || !j.is_object()) ? std::nullopt : svc.accounts().findByName(j.value("account", ""));
        if (!account) {
            res.status = 404;
            return;
        }
        const int added = seedTimeline(svc, account->userId, j.value("batches", nlohmann::json::array()));
        // Only a "batches" value that is no array leads here; leaving it out means an empty list
        // and the answer 0.
        if (added < 0) {
            res.status = 400;
            return;
        }
        res.set_content(nlohmann::json({{"added", added}}).dump(), "application/json");
    }, CloudService::kDocumentBodyLimit);
    svc.registerCommand("commit_batch_req", handleCommitBatch);
    svc.registerCommand("list_batch_req", handleListBatch);
    svc.registerCommand("stat_netdisk_batch_req", handleBatchFiles);
    svc.registerCommand("image_info_req", handleImageInfo);
}

}  // namespace cloudsvc
