// Viewers that leave the stack by another road than their back button: the re-login after a
// session expiry pops everything to the root. A cloud download still running then stops, and
// nothing it would have done (play the movie or the song, say "下载失败") happens off screen.
#include <gtest/gtest.h>

#include "../cloud/CloudScreenFixture.h"
#include "app/base/KVAlertView.h"
#include "app/root/KVViewController.h"
#include "app/viewers/MusicConsumer.h"
#include "app/viewers/PhotoConsumer.h"
#include "app/viewers/VideoConsumer.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/model/CkFile.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/NavigationController.h"

namespace {

struct ViewersLeftByAnotherRoad : kvtest::CloudScreenFixture {
    void SetUp() override {
        CloudScreenFixture::SetUp();
        launch();
        logIn();
    }
    // The service's address of a file put there.
    std::string urlOf(const std::string& path) {
        auto node = disk().stat(userId, path);
        EXPECT_TRUE(node.has_value()) << path;
        return node ? service->baseUrl() + "/disk/file/" + node->nodeId : std::string();
    }
    std::string cachePathOf(const std::string& cloudPath) {
        return cloud::CkFileManager::manager()->getUserFilePath(userId, cloudPath).value_or("");
    }
    // A 403 and the expiry alert's "登录": the stack goes back to the root and the login screen comes.
    void renewTheSession() {
        core::NotificationCenter::defaultCenter().post("app_session_expire");
        std::shared_ptr<KVAlertView> expiry;
        for (auto& a : KVAlertView::visibleAlerts())
            if (a->tag() == KVViewController::kExpiryAlertTag) expiry = a;
        ASSERT_TRUE(expiry);
        KVViewController::shared()->kvAlertViewClickedButtonAtIndex(*expiry, KVAlertView::kConfirmIndex);
        KVAlertView::hideAll();
        advance(0.5);
    }
    // Waits until the service has answered the held-back download (a download stopped before its
    // request went out is never answered: then the wait ends after a few seconds), then lets the
    // main loop run what would follow it.
    void letTheDownloadAnswer() {
        countRequests("/disk/file/", 1);
        pump([] { return false; }, 0.5);
        advance(1.0);
    }
};

TEST_F(ViewersLeftByAnotherRoad, AMovieBeingDownloadedIsStoppedAndNeverPlays) {
    putFile("/视频/clip.mp4", std::string(4096, 'v'));
    service->addFault({"/disk/file/", 0, 0, 1500, false, 1});
    auto viewer = VideoConsumer::initWithDownloadUrl(urlOf("/视频/clip.mp4"), "/视频/clip.mp4");
    push(viewer);
    ASSERT_GT(viewer->mDownTaskId, 0);
    renewTheSession();
    EXPECT_NE(nav()->topViewController(), viewer);
    EXPECT_EQ(viewer->mDownTaskId, -1);
    letTheDownloadAnswer();
    EXPECT_FALSE(core::files::exists(cachePathOf("/视频/clip.mp4")));
    EXPECT_FALSE(viewer->mMoviePlayerControler);
}

TEST_F(ViewersLeftByAnotherRoad, ASongBeingDownloadedIsStoppedAndNeverPlays) {
    putFile("/音乐/song.mp3", std::string(4096, 's'));
    service->addFault({"/disk/file/", 0, 0, 1500, false, 1});
    auto viewer = MusicConsumer::initWithDownloadUrl(urlOf("/音乐/song.mp3"), "/音乐/song.mp3");
    push(viewer);
    ASSERT_GT(viewer->mDownTaskId, 0);
    renewTheSession();
    EXPECT_EQ(viewer->mDownTaskId, -1);
    letTheDownloadAnswer();
    EXPECT_FALSE(core::files::exists(cachePathOf("/音乐/song.mp3")));
    EXPECT_FALSE(viewer->mPlayer);
}

TEST_F(ViewersLeftByAnotherRoad, AFailingPictureDownloadSaysNothingOverTheLoginScreen) {
    putFile("/相册/a.jpg", std::string(4096, 'p'));
    service->addFault({"/disk/file/", 0, 500, 1500, false, 1});
    auto file = std::make_shared<cloud::CkFile>();
    file->mType = 1;
    file->mPath = "/相册/";
    file->mFileName = "a.jpg";
    file->mDownloadUrl = urlOf("/相册/a.jpg");
    auto viewer = PhotoConsumer::initWithFileList(std::vector<std::shared_ptr<cloud::CkFile>>{file}, file);
    push(viewer);
    advance(0.2);
    ASSERT_GT(viewer->_downTaskId, 0);
    renewTheSession();
    EXPECT_EQ(viewer->_downTaskId, -1);
    letTheDownloadAnswer();
    for (auto& a : KVAlertView::visibleAlerts()) EXPECT_NE(a->mTitle.value_or(""), "下载失败");
    EXPECT_FALSE(core::files::exists(cachePathOf("/相册/a.jpg")));
}

// The road that was always there, for comparison: the back button stops the download too, once.
TEST_F(ViewersLeftByAnotherRoad, TheBackButtonStillStopsTheDownload) {
    putFile("/视频/back.mp4", std::string(4096, 'b'));
    service->addFault({"/disk/file/", 0, 0, 1500, false, 1});
    auto viewer = VideoConsumer::initWithDownloadUrl(urlOf("/视频/back.mp4"), "/视频/back.mp4");
    push(viewer);
    ASSERT_GT(viewer->mDownTaskId, 0);
    viewer->onExitBtnClicked();
    advance(1.0);
    EXPECT_NE(nav()->topViewController(), viewer);
    EXPECT_EQ(viewer->mDownTaskId, -1);
    letTheDownloadAnswer();
    EXPECT_FALSE(core::files::exists(cachePathOf("/视频/back.mp4")));
}

}  // namespace
