// Cloud transfers against curl on the same reference service, in one run: upload and download
// of 1 GiB through the client's tasks and through libcurl, interleaved over several rounds
// (which of the two goes first alternates from round to round, so with the default even count
// each goes first equally often; every upload carries content of its own), printed as medians
// and curl/client time ratios (goal: at least 0.9), and the cost of the command envelope (gzip,
// then AES) for a 2 MB document against zlib's gzip alone.
// Both sides do the same work in each timed step: an upload is the file's grant (the client's
// add-file command; for curl the same grant asked of the service) and its body; a download
// writes a new file (neither rewrites an old one). The page cache is written back (sync) before
// every timed step, and each round's downloads are removed after it.
//   bench_cloud_transfer [size in MiB, default 1024] [rounds, default 4]
#include <curl/curl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cloud/loader/CkXmlLoader.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkUserRecords.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "cloud/tools/Util.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "services/cloud/CloudService.h"
#include "services/cloud/DiskStore.h"

using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct UploadDone : cloud::ICkUploadListenner {
    int32_t code = 0;
    void onUploadCompleted(uint32_t, int32_t c) override { code = c; }
};

struct DownloadDone : cloud::ICkDownloadListenner {
    int32_t code = -1;
    bool done = false;
    void onDownloadCompleted(uint32_t, int32_t c) override {
        code = c;
        done = true;
    }
};


size_t toFile(char* data, size_t size, size_t n, void* file) { return fwrite(data, size, n, static_cast<FILE*>(file)) * size; }

// curl GET of url into path; seconds, or -1.
double curlDownload(const std::string& url, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
    auto t = Clock::now();
    CURLcode rc = curl_easy_perform(c);
    double s = secondsSince(t);
    curl_easy_cleanup(c);
    std::fclose(f);
    return rc == CURLE_OK ? s : -1;
}

// curl POST of the file as the upload body with the transfer's cookies; seconds, or -1.
// started: when the timed work began (the grant before it counts).
double curlUpload(const std::string& url, const std::string& path, uint64_t size, const std::string& cookies,
                  Clock::time_point started) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_READDATA, f);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(c, CURLOPT_COOKIE, cookies.c_str());
    FILE* null = std::fopen("/dev/null", "wb");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, null);
    CURLcode rc = curl_easy_perform(c);
    double s = secondsSince(started);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    std::fclose(f);
    std::fclose(null);
    return rc == CURLE_OK && status == 200 ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const uint64_t size = mib * 1024 * 1024;
    core::setLogEnabled(false);
    char tmpl[] = "/tmp/kalverno-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string dir = tmpl;
    core::AppHome::setPath(dir + "/home");

    cloudsvc::CloudService::Options options;
    options.dataDir = dir + "/service";
    options.port = 0;
    cloudsvc::CloudService service(options);
    if (!service.start()) return 1;
    for (const char* key : {"cloud.portal_host", "cloud.member_host", "cloud.portrait_host", "cloud.feedback_host"})
        core::Settings::instance().set(key, service.baseUrl());
    core::Settings::instance().set("cloud.web_address", service.baseUrl() + "/");
    auto account = service.accounts().createAccount("bench", 3, "Bench", cloud::Util::md5(cloud::Util::md5("pw")));
    auto member = service.accounts().openMemberSession(account->userId);
    auto diskSession = service.accounts().openDiskSession(account->userId, cloud::Util::getPeerId());
    auto user = std::make_shared<cloud::User>();
    user->mUserId = account->userId;
    user->mSessionId = member.sessionId;
    auto vantrel = std::make_shared<cloud::Vantrel>();
    vantrel->mSessionID = diskSession.sessionId;
    vantrel->mYondraID = account->yondraId;
    cloud::CkFeedBox::instance().setUser(user);
    cloud::CkFeedBox::instance().setVantrel(vantrel);
    auto disk = service.component<cloudsvc::DiskStore>(
        "disk", [&] { return std::make_shared<cloudsvc::DiskStore>(options.dataDir + "/disk"); });

    // Two distinct files so that the second upload is not answered from the first's content.
    std::string fileA = dir + "/a.bin", fileB = dir + "/b.bin";
    for (auto [path, seed] : {std::pair{fileA, 1u}, std::pair{fileB, 2u}}) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::vector<uint32_t> block(1 << 18);
        uint32_t x = seed * 2654435761u;
        for (uint64_t written = 0; written < size; written += block.size() * 4) {
            for (auto& v : block) v = (x = x * 1664525u + 1013904223u);
            std::fwrite(block.data(), 1, std::min<uint64_t>(block.size() * 4, size - written), f);
        }
        std::fclose(f);
    }

    // Each upload gets content of its own: the service would answer known content at once.
    auto stamp = [](const std::string& path, uint64_t value) {
        FILE* f = std::fopen(path.c_str(), "r+b");
        if (!f) return;
        std::fwrite(&value, sizeof value, 1, f);
        std::fclose(f);
    };
    // Client upload: from start to the end of the body (the task turns verifying).
    auto clientUpload = [&](const std::string& path, const std::string& cloudPath) -> double {
        sync();
        auto t = Clock::now();
        auto uploadDone = std::make_shared<UploadDone>();
        uint32_t id = cloud::CkTaskManager::startUploadTaskByFile(path, cloudPath, account->userId, "", uploadDone);
        bool ok = core::RunLoop::main().runUntil(
            [&] {
                auto info = cloud::CkTaskManager::getUploadTaskInfo(id);
                return info && (info->mStatus.load() &
                                (cloud::kCkRunnerVerifying | cloud::kCkRunnerFailed | cloud::kCkRunnerSucceeded));
            },
            core::seconds(3600));
        const double seconds = secondsSince(t);
        auto info = cloud::CkTaskManager::getUploadTaskInfo(id);
        if (!ok || !info || info->mStatus.load() == cloud::kCkRunnerFailed) {
            std::printf("client upload failed: %d after %.2f s\n", uploadDone->code, seconds);
            return -1;
        }
        return seconds;
    };
    // curl upload through a transaction of its own; its grant is timed as the client's add-file is.
    auto plainUpload = [&](const std::string& path, const std::string& cloudPath) {
        sync();
        const auto t = Clock::now();
        auto grant = disk->addFile(account->userId, cloudPath, "", "", size, true);
        const std::string cookies = "sessionid=" + member.sessionId + "; userid=" + account->userId +
                                    "; transactionid=" + grant.transactionId + "; nodeid=" + grant.nodeId +
                                    "; filesize=" + std::to_string(size);
        return curlUpload(service.baseUrl() + "/disk/upload", path, size, cookies, t);
    };
    auto clientDownload = [&](const std::string& url, const std::string& cloudPath) {
        auto done = std::make_shared<DownloadDone>();
        sync();
        auto t = Clock::now();
        cloud::CkTaskManager::startDownloadTaskByUrl(url, cloudPath, account->userId, done);
        core::RunLoop::main().runUntil([&] { return done->done; }, core::seconds(3600));
        return done->code == 0 ? secondsSince(t) : -1.0;
    };

    std::vector<double> clientUps, curlUps, clientDowns, curlDowns;
    for (int r = 0; r < rounds; ++r) {
        const std::string mine = "/bench/client" + std::to_string(r) + ".bin";
        const std::string theirs = "/bench/curl" + std::to_string(r) + ".bin";
        stamp(fileA, 2 * static_cast<uint64_t>(r) + 1);
        stamp(fileB, 2 * static_cast<uint64_t>(r) + 2);
        double up = 0, curlUp = 0;
        if (r % 2 == 0) {
            up = clientUpload(fileA, mine);
            curlUp = plainUpload(fileB, theirs);
        } else {
            curlUp = plainUpload(fileB, theirs);
            up = clientUpload(fileA, mine);
        }
        if (up < 0 || curlUp < 0) return 1;
        const std::string url = service.baseUrl() + "/disk/file/" + disk->stat(account->userId, mine)->nodeId;
        double down = 0, curlDown = 0;
        // A new file every round, as the client writes one.
        const std::string curlFile = dir + "/curl-download" + std::to_string(r) + ".bin";
        auto plainDownload = [&] {
            sync();
            return curlDownload(url, curlFile);
        };
        if (r % 2 == 0) {
            down = clientDownload(url, mine);
            curlDown = plainDownload();
        } else {
            curlDown = plainDownload();
            down = clientDownload(url, mine);
        }
        // The round's downloads go, outside the timed steps.
        core::files::removeItem(curlFile);
        std::system(("find '" + dir + "/home' -name client" + std::to_string(r) + ".bin -type f -delete").c_str());
        std::printf("round %d: upload client %.3f s curl %.3f s; download client %.3f s curl %.3f s\n", r + 1, up,
                    curlUp, down, curlDown);
        std::fflush(stdout);
        clientUps.push_back(up);
        curlUps.push_back(curlUp);
        clientDowns.push_back(down);
        curlDowns.push_back(curlDown);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double clientUp = median(clientUps), curlUp = median(curlUps);
    const double clientDown = median(clientDowns), curlDown = median(curlDowns);
    std::printf("compared: the client's upload (add-file command and body) and download (into a new file) against "
                "libcurl doing the same on the same service; ratio = curl seconds / client seconds\n");
    std::printf("size                 %llu MiB, %d rounds, medians\n", static_cast<unsigned long long>(mib), rounds);
    std::printf("upload   client %.3f s, curl %.3f s, ratio %.2f (goal >= 0.90)\n", clientUp, curlUp, curlUp / clientUp);
    std::printf("download client %.3f s, curl %.3f s, ratio %.2f (goal >= 0.90)\n", clientDown, curlDown,
                curlDown / clientDown);
    Clock::time_point t;

    // The envelope of a 2 MB command document against zlib's gzip alone.
    std::string docText;
    while (docText.size() < 2 * 1024 * 1024)
        docText += "<node path=\"/photos/" + std::to_string(docText.size()) + ".jpg\" gcid=\"ABCDEF0123\" size=\"" +
                   std::to_string(docText.size() * 7) + "\" />\n";
    core::Bytes docBytes(docText.begin(), docText.end());
    const int envelopeRounds = 20;
    t = Clock::now();
    for (int i = 0; i < envelopeRounds; ++i) {
        auto sealed = cloud::CkXmlLoader::sealRequest(docBytes, member.sessionId);
        if (!sealed) return 1;
    }
    double envelope = secondsSince(t) / envelopeRounds;
    t = Clock::now();
    for (int i = 0; i < envelopeRounds; ++i) {
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        std::vector<unsigned char> out(deflateBound(&z, docBytes.size()) + 32);
        z.next_in = docBytes.data();
        z.avail_in = static_cast<uInt>(docBytes.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        deflateEnd(&z);
    }
    double zlibOnly = secondsSince(t) / envelopeRounds;
    std::printf("envelope 2 MB: %.2f ms, zlib alone %.2f ms, ratio %.2f\n", envelope * 1000, zlibOnly * 1000,
                envelope / zlibOnly);

    cloud::CkTaskManager::resetForTesting();
    cloud::CkFeedBox::instance().resetForTesting();
    core::RunLoop::main().runUntilIdle();
    service.stop();
    core::files::removeItem(dir);
    return 0;
}
