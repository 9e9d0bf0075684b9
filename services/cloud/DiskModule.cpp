// The cloud disk of the reference service: the portal's "list_req", "stat_req", "commit_req"
// (mkdir, rm, mv, cp, add_file) and "query_req" commands, and the HTTP routes that carry file
// bodies: the streamed upload POST with its cookies, downloads with Content-Length, thumbnails
// at the eight size arguments, and the account portraits.
#include <cstdio>
#include <optional>
#include <memory>
#include <regex>

#include "services/cloud/CloudService.h"
#include "services/cloud/DiskStore.h"
#include "services/cloud/ThumbMaker.h"

namespace cloudsvc {

namespace {

// The handlers and routes here reach the store through this one helper, so they agree on its key
// and on its folder under the data directory.
std::shared_ptr<DiskStore> diskOf(CloudService& svc) {
    return svc.component<DiskStore>("disk", [&svc] { return std::make_shared<DiskStore>(svc.dataDir() + "/disk"); });
}

// The path must match the download route in installDiskModule, which takes 32 lowercase hex
// digits, the form DiskStore gives a new node's id.
std::string fileUrl(CloudService& svc, const DiskNode& n) { return svc.baseUrl() + "/disk/file/" + n.nodeId; }
std::string thumbUrl(CloudService& svc, const DiskNode& n) { return svc.baseUrl() + "/disk/thumb/" + n.nodeId; }

// Writes one node for a list, stat or query-like answer. A listing passes withPath as false and so
// leaves out path and nodeid, though a folder still shows its node id as dcid. Type 1 is a file;
// any other type is written as a folder.
void writeNode(CloudService& svc, XmlNode& x, const DiskNode& n, bool withPath) {
    if (withPath) x.set("path", n.path);
    x.set("type", std::to_string(n.type)).set("name", n.name).set("revision", std::to_string(n.revision));
    x.set("size", std::to_string(n.size));
    if (n.type == 1) {
        // Status 0 means the body is stored. A file still waiting for its body gets empty URLs,
        // because bodyOfNode would answer such a node with nothing and the routes with 404.
        bool complete = n.status == 0;
        x.set("gcid", n.gcid).set("cid", n.cid).set("section", n.section);
        x.set("thumbnail_url", complete ? thumbUrl(svc, n) : "").set("url", complete ? fileUrl(svc, n) : "");
        x.set("share_url", complete ? fileUrl(svc, n) : "");
        x.set("status", std::to_string(n.status));
    } else {
        // The counts cover direct children only, as fillCountsLocked filled them in.
        x.set("dcid", n.nodeId).set("num_files", std::to_string(n.numFiles)).set("num_dirs", std::to_string(n.numDirs));
        x.set("share_url", "");
    }
    x.set("has_props", "false");
    if (withPath) x.set("nodeid", n.nodeId);
}

// A missing, empty, non-numeric or out-of-range value gives the fallback instead of an exception.
// std::stoi reads leading digits, so "12x" gives 12.
int intAttr(const XmlNode& n, const char* key, int fallback) {
    const std::string* v = n.attr(key);
    if (!v || v->empty()) return fallback;
    try {
        return std::stoi(*v);
    } catch (...) {
        return fallback;
    }
}

// As intAttr, with 0 for a missing or unreadable value; add_file then takes the body as empty.
uint64_t u64Attr(const XmlNode& n, const char* key) {
    const std::string* v = n.attr(key);
    if (!v || v->empty()) return 0;
    try {
        return std::stoull(*v);
    } catch (...) {
        return 0;
    }
}

PortalReply handleList(CloudService& svc, const PortalRequest& req) {
    PortalReply reply;
    auto disk = diskOf(svc);
    int total = 0;
    std::vector<DiskNode> nodes;
    int offset = intAttr(*req.request, "offset", 0);
    // -1 means no limit: DiskStore::list passes a negative max to SQL as LIMIT -1.
    int max = intAttr(*req.request, "max", -1);
    if (!disk->list(req.member.userId, req.request->attrOr("path", "/"), offset, max, total, nodes)) {
        reply.status = 404;
        reply.omitResponse = true;
        return reply;
    }
    // total_nodes counts the whole folder, num_nodes just this page. With 10 children, offset 8
    // and max 5, the answer says 10 and 2.
    reply.response.set("total_nodes", std::to_string(total)).set("num_nodes", std::to_string(nodes.size()));
    for (const auto& n : nodes) writeNode(svc, reply.response.add("node"), n, false);
    return reply;
}

PortalReply handleStat(CloudService& svc, const PortalRequest& req) {
    PortalReply reply;
    const XmlNode* node = req.request->child("node");
    // A request without a node element ends in the same 404 as a path that is not there.
    auto found = node ? diskOf(svc)->stat(req.member.userId, node->attrOr("path")) : std::nullopt;
    if (!found) {
        reply.status = 404;
        reply.omitResponse = true;
        return reply;
    }
    writeNode(svc, reply.response.add("node"), *found, true);
    return reply;
}

// Runs the actions in request order and adds one answer element for each. Each store call commits
// by itself, so an action that fails neither stops the later ones nor undoes the earlier ones; its
// failure shows only in its own status attribute.
PortalReply handleCommit(CloudService& svc, const PortalRequest& req) {
    PortalReply reply;
    auto disk = diskOf(svc);
    const std::string& account = req.member.userId;
    for (const XmlNode* action : req.request->childrenNamed("action")) {
        std::string type = action->attrOr("type");
        std::string path = action->attrOr("path");
        XmlNode& out = reply.response.add("action");
        out.set("type", type).set("path", path);
        // An action of unknown type keeps this status, as no branch below changes it.
        int status = DiskStore::kBadPath;
        if (type == "mkdir") {
            status = disk->makeDir(account, path);
        } else if (type == "rm") {
            // Naming the node as type 2 counts as asking for a recursive removal. Without either
            // attribute the store refuses a folder that still has children.
            status = disk->remove(account, path, action->attrOr("recursive") == "true" || action->attrOr("node_type") == "2");
        } else if (type == "mv" || type == "cp") {
            bool overwrite = action->attrOr("overwrite") == "true";
            std::string dest = action->attrOr("path_dest");
            status = type == "mv" ? disk->move(account, path, dest, overwrite) : disk->copy(account, path, dest, overwrite);
            out.set("path_dest", dest);
        } else if (type == "add_file") {
            // A new body must fit the account's space (507) and its remaining traffic (509).
            const uint64_t size = u64Attr(*action, "size");
            auto owner = svc.accounts().findById(account);
            // Filling the space exactly is allowed: with 100 in total and 90 used, a size of 10
            // passes and 11 gets 507. A size of 0 skips both limits. usedBytes counts complete
            // files.
            if (owner && size > 0 && disk->usedBytes(account) + size > owner->totalSpace) {
                out.set("status", "507");
                // Goes straight to the next action, since the line at the end of the loop would
                // replace this status with kBadPath.
                continue;
            }
            if (owner && size > 0 && owner->usedBandwidth + size > owner->totalBandwidth) {
                out.set("status", "509");
                continue;
            }
            // Here overwriting is the default and only "false" turns it off, whereas mv and cp
            // overwrite only on "true".
            UploadGrant g = disk->addFile(account, path, action->attrOr("cid"), action->attrOr("gcid"),
                                          size, action->attrOr("overwrite") != "false");
            status = g.status;
            // Replaces the path as sent with the store's normalised one, so "/A/b.jpg/" is
            // answered as "/A/b.jpg".
            out.set("path", g.path);
            if (g.status == DiskStore::kOk) {
                // When no upload is needed the transaction is already complete and the url stays
                // empty. Otherwise the client posts the body to that url, with transaction_id and
                // nodeid sent back as cookies for handleUpload.
                out.set("need_upload", g.needUpload ? "true" : "false")
                    .set("transaction_id", g.transactionId)
                    .set("url", g.needUpload ? svc.baseUrl() + "/disk/upload" : "")
                    .set("nodeid", g.nodeId);
            }
        }
        out.set("status", std::to_string(status));
    }
    return reply;
}

PortalReply handleQuery(CloudService& svc, const PortalRequest& req) {
    PortalReply reply;
    std::string transaction = req.request->attrOr("transaction_id");
    const XmlNode* node = req.request->child("node");
    // The transaction id wins when both are given. A path alone leads to the newest transaction
    // recorded for it, and with neither the default query result decides.
    UploadQuery q = !transaction.empty() ? diskOf(svc)->query(req.member.userId, transaction)
                    : node              ? diskOf(svc)->queryByPath(req.member.userId, node->attrOr("path"))
                                        : UploadQuery();
    if (!q.found) {
        reply.status = 404;
        reply.omitResponse = true;
        return reply;
    }
    XmlNode& n = reply.response.add("node");
    // This status is the transaction's state, not the node's own status field that list and stat
    // report. Progress is 0 or 100, with nothing in between.
    n.set("path", q.node.path)
        .set("status", std::to_string(q.nodeStatus))
        .set("progress", std::to_string(q.progress))
        .set("speed", "0")
        .set("gcid", q.node.gcid)
        .set("cid", q.node.cid)
        .set("section", q.node.section)
        .set("revision", std::to_string(q.node.revision))
        .set("url", q.nodeStatus == DiskStore::kUploadComplete ? fileUrl(svc, q.node) : "");
    return reply;
}

// Checks the session, then the declared length, and only then reads the body, so a refused request
// never reaches the store. The status the client gets is the one receiveBody returns.
void handleUpload(CloudService& svc, const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& reader) {
    auto member = svc.memberFromRequest(req);
    auto cookies = CloudService::cookiesOf(req);
    // The userid cookie must name the same account as the session, not just any account.
    if (!member || cookies["userid"] != member->userId) {
        res.status = 403;
        return;
    }
    uint64_t length = 0;
    try {
        // A missing or unreadable header makes std::stoull throw, which ends in 411. The cookie is
        // compared as text, so for a length of 100 it must read "100"; "0100" gets 400.
        length = std::stoull(req.get_header_value("Content-Length"));
        if (std::to_string(length) != cookies["filesize"]) {
            res.status = 400;
            return;
        }
    } catch (...) {
        res.status = 411;
        return;
    }
    auto disk = diskOf(svc);
    // Counted from here: a body the service has taken on, whether it reads it at once or a
    // test holds it first (the fault "upload_body" with a delay).
    DiskStore::BodyInFlight counted(*disk);
    // When applyFault returns false the request ends here with no body read. The counter still
    // goes down, as counted is destroyed on this way out too.
    if (auto hold = svc.takeFault("upload_body")) {
        if (!svc.applyFault(*hold, res)) return;
    }
    // The inner lambdas turn httplib's reader into the plain callback receiveBody takes, which
    // keeps HTTP types out of the store. A false from the sink goes back to the reader and stops
    // the transfer.
    res.status = disk->receiveBody(member->userId, cookies["transactionid"], cookies["nodeid"], length,
                                   [&reader](const std::function<bool(const char*, size_t)>& sink) {
                                       return reader([&sink](const char* data, size_t len) { return sink(data, len); });
                                   });
    svc.noteForJournal("upload_status", res.status);
}

// Sends the file in pieces rather than loading it whole, so a body of several GiB needs only a
// small buffer.
void serveFile(const std::string& file, uint64_t size, const std::string& type, httplib::Response& res) {
    // A shared_ptr runs its deleter even on a null pointer, so the check is needed when fopen
    // fails.
    auto f = std::shared_ptr<FILE>(std::fopen(file.c_str(), "rb"), [](FILE* p) {
        if (p) std::fclose(p);
    });
    if (!f) {
        res.status = 404;
        return;
    }
    res.status = 200;
    // The lambda holds its own reference to the file, which keeps it open after this function
    // returns, while httplib is still asking for data.
    res.set_content_provider(
        static_cast<size_t>(size), type, [f](size_t offset, size_t length, httplib::DataSink& sink) {
            // One buffer of 1 MiB for each thread, filled and written within a single call. A body
            // of 2.5 MiB goes out in at least three calls.
            static thread_local std::vector<char> buf(1 << 20);
            // Each call seeks to the offset it is given, so it depends on no earlier call.
            if (fseeko(f.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return false;
            size_t want = std::min(length, buf.size());
            size_t got = std::fread(buf.data(), 1, want, f.get());
            // Nothing read before the promised length is reached means the file is shorter than
            // size; false breaks off the response.
            if (got == 0) return false;
            return sink.write(buf.data(), got);
        });
}


// Standard base64 (padding optional); nullopt on any other character.
std::optional<std::string> decodeBase64(const std::string& in) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        // Decoding ends at the first padding sign, and whatever follows it is ignored.
        if (c == '=') break;
        auto at = alphabet.find(c);
        if (at == std::string::npos) return std::nullopt;
        // Each character adds six bits, and a byte leaves as soon as eight are there. For "TWE="
        // the values 19 and 22 give 'M' with 4 bits left, then 4 gives 'a' with 2 bits left, which
        // are dropped. Old high bits fall off the unsigned accumulator harmlessly.
        acc = (acc << 6) | static_cast<uint32_t>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// Test support: {"account": name, "path": "/A/b.jpg", "text": ... or "base64": ...} stores a
// complete file (its folders made on the way); {"account", "path", "folder": true} makes a
// folder; {"account", "path", "remove": true} removes a file or a folder with what it holds (a
// node gone behind a client's back). Answers {"status": 0} or the store's failure status.
void handleAdminFile(CloudService& svc, const httplib::Request& req, httplib::Response& res) {
    // The last argument turns parse exceptions off. Malformed JSON becomes a discarded value,
    // which is answered like an unknown account with 404; a known account with a bad path gets
    // 400.
    auto j = nlohmann::json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
    auto account = (j.is_discarded() || !j.is_object()) ? std::nullopt : svc.accounts().findByName(j.value("account", ""));
    const std::string path = account ? j.value("path", "") : "";
    if (!account || path.size() < 2 || path[0] != '/') {
        res.status = account ? 400 : 404;
        return;
    }
    auto disk = diskOf(svc);
    auto answer = [&res](int status) { res.set_content(nlohmann::json{{"status", status}}.dump(), "application/json"); };
    if (j.value("remove", false)) {
        answer(disk->remove(account->userId, path, true));
        return;
    }
    // Parents first; one that exists already is fine.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        disk->makeDir(account->userId, path.substr(0, slash));
    if (j.value("folder", false)) {
        const int made = disk->makeDir(account->userId, path);
        // A folder that exists already makes makeDir return kExists, but stat finds it, so
        // repeating the request still answers 0.
        answer(disk->stat(account->userId, path) ? 0 : made);
        return;
    }
    std::string content = j.value("text", "");
    if (j.contains("base64")) {
        auto decoded = decodeBase64(j.value("base64", ""));
        if (!decoded) {
            res.status = 400;
            return;
        }
        content = std::move(*decoded);
    }
    // No content identifier is passed, so any content that is not empty is stored through
    // receiveBody, just as a client's upload is. Empty content is complete at once.
    UploadGrant grant = disk->addFile(account->userId, path, "", "", content.size(), true);
    if (grant.status != DiskStore::kOk) {
        answer(grant.status);
        return;
    }
    if (grant.needUpload) {
        const int http = disk->receiveBody(account->userId, grant.transactionId, grant.nodeId, content.size(),
                                           [&](const std::function<bool(const char*, size_t)>& sink) {
                                               return sink(content.data(), content.size());
                                           });
        if (http != 200) {
            answer(http);
            return;
        }
    }
    answer(0);
}
}  // namespace

// Registers the commands and routes. The lambdas keep a reference to svc, so it must outlive them.
void installDiskModule(CloudService& svc) {
    // Opened at start, so that what an earlier run left half uploaded goes before anything is served.
    diskOf(svc);
    svc.usedSpace = [&svc](const std::string& userId) { return diskOf(svc)->usedBytes(userId); };
    svc.registerCommand("list_req", handleList);
    svc.registerCommand("stat_req", handleStat);
    svc.registerCommand("commit_req", handleCommit);
    svc.registerCommand("query_req", handleQuery);
    svc.post("/_admin/file", [&svc](const httplib::Request& req, httplib::Response& res) { handleAdminFile(svc, req, res); },
             CloudService::kDocumentBodyLimit);
    // Shows how many upload bodies are in progress now and the highest number reached at one time,
    // both counted by BodyInFlight.
    svc.http().Get("/_admin/uploads", [&svc](const httplib::Request&, httplib::Response& res) {
        auto disk = diskOf(svc);
        nlohmann::json j{{"now", disk->bodiesNow()}, {"most", disk->mostBodiesAtOnce()}};
        res.set_content(j.dump(), "application/json");
    });

    // Upload bodies stream to disk and may be larger than any buffered request (a file of more
    // than 4 GiB is a normal upload); this route alone takes bodies that large.
    svc.postStreaming("/disk/upload",
                      [&svc](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                          handleUpload(svc, req, res, reader);
                      },
                      CloudService::kUploadBodyLimit);
    // The node id in the URL is the capability: download and thumbnail URLs carry no session
    // cookie, since clients send cookies only to the configured hosts.
    svc.http().Get(R"(/disk/file/([0-9a-f]{32}))", [&svc](const httplib::Request& req, httplib::Response& res) {
        // Folders, files still waiting for their body and nodes whose stored file is gone all give
        // nothing here, hence 404.
        auto body = diskOf(svc)->bodyOfNode(req.matches[1]);
        if (!body) {
            res.status = 404;
            return;
        }
        serveFile(body->file, body->size, "application/octet-stream", res);
    });
    svc.http().Get(R"(/disk/thumb/([0-9a-f]{32}))", [&svc](const httplib::Request& req, httplib::Response& res) {
        // The size is checked before the node is looked up, so a bad size gets 400 even for an
        // unknown id.
        auto size = parseThumbSize(req.get_param_value("s"));
        if (!size) {
            res.status = 400;
            return;
        }
        auto body = diskOf(svc)->bodyOfNode(req.matches[1]);
        // A body that yields no thumbnail is answered with 404, the same as a missing node.
        auto jpeg = body ? makeThumbnail(body->file, *size) : std::nullopt;
        if (!jpeg) {
            res.status = 404;
            return;
        }
        res.set_content(std::string(jpeg->begin(), jpeg->end()), "image/jpeg");
    });
    // The portrait is made from the account name on each request; no picture is stored here.
    svc.http().Get(R"(/imgus/([^/]+)\.gif)", [&svc](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        if (!svc.accounts().findByName(name)) {
            res.status = 404;
            return;
        }
        auto gif = makePortraitGif(name);
        res.set_content(std::string(gif.begin(), gif.end()), "image/gif");
    });
}

}  // namespace cloudsvc
