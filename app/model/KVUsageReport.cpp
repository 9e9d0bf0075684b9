/*
 * Turns usage events into GET URLs and fires them. The two file reporters check the host and the
 * network, fill one FileReport with the values a whole batch shares, then overwrite the per-file
 * values in a loop and pass each URL to send. With no host the URL builders return an empty text,
 * which send drops, so the online report needs no check of its own. Only the random generator
 * keeps state between calls.
 */
#include "app/model/KVUsageReport.h"

#include <chrono>
#include <cstring>
#include <random>

#include "app/base/KVAppContext.h"
#include "cloud/loader/CkUrlLoader.h"
#include "cloud/tools/Util.h"
#include "lan/http/ssdp/OvSsdpClient.h"
#include "lan/http/ssdp/OvSsdpInterface.h"
#include "lan/task/LwFileInfo.h"
#include "lan/task/LwTaskInfo.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Settings.h"

namespace {

// Reads at most size bytes, so a text that fills its array to the end without a terminating zero
// is not read past it.
std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

std::string enc(const std::string& v) { return cloud::Util::stringByURLEncoding(v); }

}  // namespace

std::string KVUsageReport::host() { return core::Settings::instance().get(kHostSetting, ""); }

KVUsageReport::LocalRecord KVUsageReport::localRecord() {
    LocalRecord r;
    auto cle = OvSsdpInterface::instance().cle;
    if (!cle) return r;
    const _COOKIE c = cle->cookie();
    r.peerId = field(c.peer_id, sizeof c.peer_id);
    r.osVersion = field(c.os_version, sizeof c.os_version);
    r.swVersion = field(c.sw_version, sizeof c.sw_version);
    return r;
}

// "a.tar.gz" gives "gz", "photo.JPG" gives "JPG" and "README" stays "README"; a name ending in a
// dot gives an empty text.
std::string KVUsageReport::extensionOf(const std::string& nameOrPath) {
    const size_t dot = nameOrPath.rfind('.');
    return dot == std::string::npos ? nameOrPath : nameOrPath.substr(dot + 1);
}

std::string KVUsageReport::onlineUrl(const LocalRecord& r, int64_t now, int32_t random) {
    const std::string base = host();
    if (base.empty()) return {};
    return base + "/?u=" + enc(kOnlineAction) + "&u1=" + enc(r.peerId + "000V") + "&u2=" + enc(r.swVersion) +
           "&u3=" + enc(r.osVersion) + "&u4=" + enc("0x20700001") + "&u5=25&u6=" + std::to_string(now) +
           "&rd=" + std::to_string(random);
}

std::string KVUsageReport::fileUrl(const LocalRecord& r, const FileReport& f) {
    const std::string base = host();
    if (base.empty()) return {};
    // Numbers are appended as they are, since digits and a minus sign need no encoding.
    return base + "/?u=" + enc(kFileAction) + "&u1=" + enc(r.peerId + "000V") + "&u2=25&u3=" + enc(r.swVersion) +
           "&u4=10011&u5=" + std::to_string(f.action) + "&u6=" + std::to_string(f.errCode) + "&u7=" + enc(f.extension) +
           "&u8=" + std::to_string(f.size) + "&u9=" + std::to_string(f.batchTime) + "&u10=" + enc(f.batchId) +
           "&u11=" + std::to_string(f.batchCount) + "&rd=" + std::to_string(f.random);
}

int64_t KVUsageReport::nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Seeded once, on the first call; the result lies in 0 to 999, so a draw of 12345 gives 345.
int32_t KVUsageReport::randomBelow1000() {
    static std::mt19937 generator{std::random_device{}()};
    return int32_t(generator() % 1000);
}

bool KVUsageReport::onWifi() { return KVAppContext::currentNetStatus() == 1; }

void KVUsageReport::send(const std::string& url) {
    if (url.empty()) return;
    auto loader = cloud::CkUrlLoader::create();
    loader->setUrl(url);
    loader->run();
}

void KVUsageReport::reportOnlinePacket() {
    send(onlineUrl(localRecord(), nowSeconds(), randomBelow1000()));
}

void KVUsageReport::reportLanTask(const LwTaskInfo& task) {
    if (host().empty() || !onWifi()) return;
    const auto files = task.files();
    FileReport f;
    f.batchId = task.mToken.getInnerToken();
    // Counts the unnamed files too, though the loop skips them: of 5 files with one unnamed, 4
    // reports go out, each with u11=5.
    f.batchCount = int32_t(files.size());
    // Taken once before the loop, so that all reports of the batch carry the same u9.
    f.batchTime = nowSeconds();
    for (const auto& file : files) {
        if (!file || file->mName.empty()) continue;
        f.extension = extensionOf(file->mName);
        // u5 is one below the file's type: type 3 is reported as 2.
        f.action = file->mType - 1;
        f.errCode = file->mErrCode;
        f.size = int64_t(file->mSize);
        f.random = randomBelow1000();
        send(fileUrl(localRecord(), f));
    }
}

void KVUsageReport::reportLocalFiles(const std::vector<std::string>& paths, const std::string& peerId, int32_t action) {
    if (paths.empty() || host().empty() || !onWifi()) return;
    FileReport f;
    f.batchTime = nowSeconds();
    // Built from batchTime, which must therefore be set first.
    f.batchId = peerId + "_" + std::to_string(f.batchTime);
    f.batchCount = int32_t(paths.size());
    f.action = action;
    for (const auto& path : paths) {
        if (path.empty()) continue;
        f.extension = extensionOf(path);
        // A negative size from the file system is reported as 0.
        f.size = std::max<int64_t>(0, core::files::fileSize(path));
        f.random = randomBelow1000();
        send(fileUrl(localRecord(), f));
    }
}
