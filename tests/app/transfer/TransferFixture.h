#pragma once
// The application in the test process with helpers for the transfer screens: transfer records
// written into the real transfer database, peers met as discovery would meet them, screens
// pushed on the application's navigation stack, taps on views by their text.
#include <cmath>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "app/base/KQUIManager.h"
#include "app/model/FileConsumer.h"
#include "app/transfer/TransferHooks.h"
#include "app/transfer/TransferRelay.h"
#include "lan/LwPeer.h"
#include "lan/db/DeviceInfoTable.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/TaskInfoTable.h"
#include "platform/ui/Button.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace kvtest {

struct FileSeed {
    std::string name;
    uint64_t size = 0;
    uint32_t status = 1;
    uint64_t progress = 0;
    int32_t err = 0;
    std::string localPath;  // default: none
};

struct TransferFixture : AppFixture {
    void SetUp() override {
        AppFixture::SetUp();
        TransferHooks::shared() = TransferHooks{};
        FileConsumer::viewerMakers() = FileConsumer::ViewerMakers{};
        TransferRelay::resetForTesting();
        ui::DocumentInteractionController::resetForTesting();
        launch();
    }
    void TearDown() override {
        TransferHooks::shared() = TransferHooks{};
        FileConsumer::viewerMakers() = FileConsumer::ViewerMakers{};
        TransferRelay::resetForTesting();
        ui::DocumentInteractionController::resetForTesting();
        AppFixture::TearDown();
    }

    static std::shared_ptr<LwPeer> peer(const std::string& id, const std::string& name, int product = 25,
                                        const std::string& ip = "127.0.0.1") {
        auto p = LwPeer::create();
        p->mPeerId = id;
        p->mDeviceName = name;
        p->mProductType = product;
        p->mDeviceType = 1;
        p->mIp = ip;
        p->mPort = "1";
        return p;
    }

    // A stored task of the given type with one row per file; answers its task id.
    std::string seedTask(const std::string& peerId, int32_t type, const std::vector<FileSeed>& files,
                         std::chrono::system_clock::time_point date = std::chrono::system_clock::now()) {
        LwTaskInfo task;
        task.mToken = LwToken::initWithPeerId(peerId);
        task.mType = type;
        task.mDate = date;
        for (const auto& f : files) {
            LwFileInfo row;
            row.mName = f.name;
            row.mTaskId = task.mToken.getInnerToken();
            row.mSize = f.size;
            row.mStatus = f.status;
            row.mProgress = f.progress;
            row.mErrCode = f.err;
            row.mType = type;
            row.mLocalPath = f.localPath;
            FileInfoTable::insertItem(row);
        }
        TaskInfoTable::insertItem(task);
        return task.mToken.getInnerToken();
    }

    std::shared_ptr<ui::NavigationController> nav() { return KQUIManager::mainNavigationController(); }
    void push(const std::shared_ptr<ui::ViewController>& vc) {
        nav()->pushViewController(vc, false);
        advance(0.1);
        settle();
    }
    // Lays the screen out as a drawn frame does (tables make their rows then).
    void settle() {
        core::RunLoop::main().runUntilIdle();
        ui::Renderer::renderScreen(1);
    }
    size_t countShown(const std::string& text) {
        settle();
        return countText(text);
    }
    // Taps the middle of the visible part of the view.
    void tapView(const ui::ViewPtr& v) {
        ASSERT_TRUE(v);
        host::scrollIntoSight(*v);
        const ui::Rect r = host::visibleWindowRect(*v);
        window()->tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
        core::RunLoop::main().runUntilIdle();
    }
    void tapText(const std::string& text) { tapView(viewWithText(text)); }
    // Views of a class name that show on screen.
    std::vector<ui::ViewPtr> showing(const std::string& className) {
        std::vector<ui::ViewPtr> out;
        for (const auto& v : host::findViews(window(), core::Value{{"class", className}})) {
            if (host::isShowing(*v)) out.push_back(v);
        }
        return out;
    }
};

}  // namespace kvtest
