// The album backup over a library of 1000 photos whose copies are all recorded already: before it
// knows what is left to export, the run checks that each recorded copy is still a picture, which
// means decoding it whole. Prints the longest time the main loop was held while the run went,
// measured by a watcher thread that posts a probe every millisecond and times how long the probe
// waits to run. Goal: a few milliseconds (one step of the run), never the whole check.
//   build/bench/bench_album_backup_hold [photos]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/base/CKSystem.h"
#include "app/cloud/CloudAlbumAutoSyncController.h"
#include "app/model/KvFileManager.h"
#include "app/model/UploadManager.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkUserRecords.h"
#include "cloud/tools/Util.h"
#include "lan/db/DBSupport.h"
#include "lan/db/FileTable.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/graphics/Image.h"
#include "platform/media/PhotoLibrary.h"
#include "services/cloud/CloudService.h"

namespace {

using Steady = std::chrono::steady_clock;

struct Told : CloudAlbumAutoSyncDelegate {
    std::atomic<int> calls{0};
    void CloudAlbumAutoSyncCallback() override { ++calls; }
};

// Posts a probe to the main loop, waits until it ran, notes how long it waited, and again.
class HoldWatcher {
public:
    HoldWatcher() : mThread([this] { watch(); }) {}
    ~HoldWatcher() { stop(); }
    void stop() {
        mStop = true;
        if (mThread.joinable()) mThread.join();
    }
    double longestMs() const { return double(mLongestUs.load()) / 1000.0; }
    long probes() const { return mProbes.load(); }

private:
    void watch() {
        while (!mStop) {
            auto ran = std::make_shared<std::atomic<bool>>(false);
            const auto posted = Steady::now();
            core::RunLoop::main().post([this, ran, posted] {
                const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - posted).count();
                long longest = mLongestUs.load();
                while (waited > longest && !mLongestUs.compare_exchange_weak(longest, long(waited))) {
                }
                ++mProbes;
                *ran = true;
            });
            while (!*ran && !mStop) std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::atomic<bool> mStop{false};
    std::atomic<long> mLongestUs{0};
    std::atomic<long> mProbes{0};
    std::thread mThread;
};

}  // namespace

int main(int argc, char** argv) {
    const int photos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    char dir[] = "/tmp/kalverno-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    core::AppHome::setPath(dir);
    core::setLogEnabled(false);

    cloudsvc::CloudService::Options options;
    options.dataDir = std::string(dir) + "/service";
    cloudsvc::CloudService service(options);
    if (!service.start()) return 1;
    for (const char* key : {"cloud.portal_host", "cloud.member_host"}) core::Settings::instance().set(key, service.baseUrl());
    auto account = service.accounts().createAccount("bench", 3, "Bench", cloud::Util::md5(cloud::Util::md5("pw")));
    auto member = service.accounts().openMemberSession(account->userId);
    auto disk = service.accounts().openDiskSession(account->userId, cloud::Util::getPeerId());
    auto user = std::make_shared<cloud::User>();
    user->mUserId = account->userId;
    user->mSessionId = member.sessionId;
    user->mUserName = std::string("bench");
    auto vantrel = std::make_shared<cloud::Vantrel>();
    vantrel->mSessionID = disk.sessionId;
    vantrel->mYondraID = account->yondraId;
    cloud::CkFeedBox::instance().setUser(user);
    cloud::CkFeedBox::instance().setVantrel(vantrel);
    CKSystem::setUser(user);
    // Uploads wait for Wi-Fi, which this process never reports: the run ends at the queue.
    CKSystem::setCurNetType(0);

    // The library, and a recorded copy of every photo in the backup folder.
    const std::string library = std::string(dir) + "/library";
    core::files::createDirectory(library, true);
    core::Bytes rgba(640 * 480 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t((i * 7) ^ (i >> 9));
    auto jpeg = gfx::Image(640, 480, rgba).encodeJpeg(0.9);
    if (!jpeg) return 1;
    for (int i = 0; i < photos; ++i)
        core::files::writeFile(library + "/p" + std::to_string(i) + ".jpg", jpeg->data(), jpeg->size());
    core::Settings::instance().set("media.photo_library_dir", library);
    const std::string copies = KvFileManager::getCloudAlbumBackupPath();
    core::files::createDirectory(copies, true);
    DBSupport support;
    auto db = support.createDB();
    support.createTables(db, 2);
    int recorded = 0;
    for (const auto& group : media::PhotoLibrary::scan(media::GroupAll, nullptr)) {
        for (const auto& asset : group->assets()) {
            const std::string name = "copy" + std::to_string(recorded++) + ".jpg";
            core::files::writeFile(copies + name, jpeg->data(), jpeg->size());
            auto row = FileTableItem::create();
            row->mUrl = asset->url();
            row->mFileName = name;
            row->mLocalPath = copies + name;
            row->mCID = std::string(40, 'A');
            row->mFileSize = int64_t(jpeg->size());
            FileTable::insertItem(row, db);
        }
    }

    auto told = std::make_shared<Told>();
    auto run = CloudAlbumAutoSyncController::create();
    run->setDelegate(told);
    HoldWatcher watcher;
    const auto start = Steady::now();
    run->beginBackup();
    core::RunLoop::main().runUntil([&] { return told->calls > 0; }, std::chrono::seconds(600));
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    watcher.stop();
    std::printf("album backup over %d recorded copies (%zu queued): longest main-loop hold %.1f ms, %ld probes, run %.2f s\n",
                recorded, UploadManager::defautManger()->getUPloadList().size(), watcher.longestMs(), watcher.probes(),
                seconds);
    UploadManager::resetForTesting();
    cloud::CkFeedBox::instance().resetForTesting();
    core::RunLoop::main().runUntilIdle();
    service.stop();
    core::files::removeItem(dir);
    return told->calls > 0 ? 0 : 1;
}
