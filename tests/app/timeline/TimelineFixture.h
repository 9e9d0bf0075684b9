#pragma once
// The home timeline in the test process beside the reference cloud service: batches put on the
// account's timeline with the times a test chooses, LAN tasks written into the real transfer
// database, pictures made at exact sizes, and the timeline page of the running root container.
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cloud/CloudScreenFixture.h"
#include "app/root/KVViewController.h"
#include "app/timeline/TimeLineViewCell.h"
#include "app/timeline/TimeLineViewController.h"
#include "lan/LwPeer.h"
#include "lan/db/DeviceInfoTable.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/TaskInfoTable.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "services/cloud/TimelineModule.h"

namespace kvtest {

struct TimelineFixture : CloudScreenFixture {
    std::shared_ptr<TimeLineViewController> tl;

    // The application with its timeline page, logged out.
    void start() {
        launch();
        app->setCurNetStatus(1);
        tl = std::dynamic_pointer_cast<TimeLineViewController>(app->getTimeline());
        ASSERT_TRUE(tl);
        settle();
    }
    // Logs in as a login screen would and waits for the timeline's pages.
    void logInAndLoad() {
        logIn();
        core::NotificationCenter::defaultCenter().post(kLoginSucceedMessage);
        waitIdle();
    }
    bool waitIdle() {
        const bool ok = pump([&] { return !tl->isGettingData() && tl->mDeleteRequestId == 0; });
        settle();
        return ok;
    }
    // Lays the screen out as a drawn frame does (tables make their rows then).
    void settle() {
        core::RunLoop::main().runUntilIdle();
        ui::Renderer::renderScreen(1);
        core::RunLoop::main().runUntilIdle();
    }

    static nlohmann::json batch(const std::string& id, const std::string& cls, int64_t time,
                                nlohmann::json attrs = nlohmann::json::object(),
                                std::vector<std::string> files = {}) {
        return {{"batch_id", id}, {"class", cls}, {"batch_time", time}, {"attrs", attrs}, {"files", files}};
    }
    void seedBatches(const std::vector<nlohmann::json>& batches) {
        ASSERT_EQ(cloudsvc::seedTimeline(*service, userId, nlohmann::json(batches)), int(batches.size()));
    }

    // A PNG of the given size.
    static std::string png(int width, int height) {
        gfx::Image image(width, height);
        auto bytes = image.encodePng();
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }
    std::string writeLocal(const std::string& name, const std::string& content) {
        const std::string path = home.path() + "/Documents/Kalverno/Home/" + name;
        core::files::createDirectory(home.path() + "/Documents/Kalverno/Home");
        core::files::writeFile(path, content.data(), content.size());
        return path;
    }

    struct LanFile {
        std::string name;
        std::string localPath;
    };
    // A stored LAN task; answers its transaction id.
    std::string seedTask(const std::string& peerId, int32_t type, const std::vector<LanFile>& files, int64_t seconds) {
        LwTaskInfo task;
        task.mToken = LwToken::initWithPeerId(peerId);
        task.mType = type;
        task.mDate = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
        for (const auto& f : files) {
            LwFileInfo row;
            row.mName = f.name;
            row.mTaskId = task.mToken.getInnerToken();
            row.mSize = 1;
            row.mStatus = 1;
            row.mType = type;
            row.mLocalPath = f.localPath;
            FileInfoTable::insertItem(row);
        }
        TaskInfoTable::insertItem(task);
        return task.mToken.getInnerToken();
    }
    static void storePeer(const std::string& id, int product) {
        auto p = LwPeer::create();
        p->mPeerId = id;
        p->mDeviceName = id;
        p->mProductType = product;
        p->mDeviceType = 1;
        DeviceInfoTable::insertItem(p);
    }

    // The shown entries as ids (batch id, or "lan:<name of the first file>").
    std::vector<std::string> shownIds() const {
        std::vector<std::string> out;
        for (const auto& r : tl->mSortedArray) {
            if (r.batch) out.push_back(r.batch->mBatchId);
            else if (r.spider && r.spider->mTaskInfo && !r.spider->mTaskInfo->mFileInfoList.empty())
                out.push_back("lan:" + r.spider->mTaskInfo->mFileInfoList.front()->mName);
            else out.push_back("lan:");
        }
        return out;
    }
    int rowOf(const std::string& id) const {
        auto ids = shownIds();
        auto it = std::find(ids.begin(), ids.end(), id);
        return it == ids.end() ? -1 : int(it - ids.begin());
    }
    std::shared_ptr<ui::TableViewCell> cellAt(int row) {
        auto& tv = *tl->mTableView;
        tv.scrollToRow(ui::IndexPath{0, row}, ui::ScrollPosition::Top, false);
        tv.layoutSubviews();
        return tv.cellForRow(ui::IndexPath{0, row});
    }
    std::shared_ptr<TimeLineViewCell> rowCell(const std::string& id) {
        const int row = rowOf(id);
        if (row < 0) return nullptr;
        return std::dynamic_pointer_cast<TimeLineViewCell>(cellAt(row));
    }
    double rowHeight(const std::string& id) { return tl->heightForRow(*tl->mTableView, ui::IndexPath{0, rowOf(id)}); }
    size_t lanTaskCount() { return LwSpider::defaultSpider().getTaskList().size(); }
    // Presses a button of the last alert shown (10 confirm, 11 cancel), as a finger would.
    void answerAlert(int32_t index) {
        auto alerts = KVAlertView::visibleAlerts();
        ASSERT_FALSE(alerts.empty());
        ui::ViewPtr button;
        std::function<void(const ui::ViewPtr&)> find = [&](const ui::ViewPtr& v) {
            if (std::dynamic_pointer_cast<ui::Button>(v) && v->tag() == index) button = v;
            for (auto& s : v->subviews()) find(s);
        };
        find(alerts.back()->backgroudView);
        ASSERT_TRUE(button);
        const ui::Rect r = host::visibleWindowRect(*button);
        window()->tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
        core::RunLoop::main().runUntilIdle();
        advance(KVAlertView::kFadeSeconds + 0.1);
    }
    std::string lastAlert() {
        auto a = KVAlertView::visibleAlerts();
        return a.empty() ? std::string("<none>") : a.back()->mMsg.value_or("");
    }
    // Taps the row's card (its tap recogniser acts as a finger's tap would).
    void tapRow(const std::string& id) {
        auto cell = rowCell(id);
        ASSERT_TRUE(cell) << id;
        cell->onTap();
        settle();
    }

    // The plain text of every portal command of one type the service answered, in order. The
    // service journals a request after answering it: the list is read once it holds `expect`
    // entries, or after a short wait.
    std::vector<std::string> commands(const std::string& type, size_t expect = 0) {
        auto read = [&] {
            std::vector<std::string> out;
            const auto journal = service->journal(0);
            for (auto& e : journal["entries"]) {
                if (e.value("command", "") == type) out.push_back(e.value("plain", ""));
            }
            return out;
        };
        core::RunLoop::main().runUntil([&] { return expect > 0 && read().size() >= expect; },
                                       core::seconds(expect ? 3 : 0.2));
        return read();
    }
};

}  // namespace kvtest
