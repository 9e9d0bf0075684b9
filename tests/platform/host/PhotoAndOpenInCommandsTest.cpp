/*
 * Sends photo library and status commands straight to HeadlessHost::handle() and checks that they
 * reach the media and UI code behind it. The injected library error, the settings and the list of
 * open-in requests belong to the process, so the test clears the requests first and removes both
 * them and the error at the end.
 */
#include <gtest/gtest.h>

#include "TempHome.h"
#include "platform/foundation/DeviceActivity.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/host/HeadlessHost.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocumentInteractionController.h"

TEST(HeadlessHost, PhotoLibraryEventsAndOpenInRequestsInTheStatus) {
    kvtest::TempHome home;
    ui::Application::shared().resetForTesting();
    core::DeviceActivity::shared().reset();
    ui::DocumentInteractionController::resetForTesting();
    core::Settings::instance().set("media.photo_library_dir", home.path() + "/Pictures");
    host::HeadlessHost host(home.path() + "/ui.sock");

    // Asks a new library for its groups and returns the error code, or 0 when no error came. The
    // answer arrives through the run loop, which must be drained before the captured local goes
    // out of scope.
    auto failureCode = [] {
        int code = 0;
        media::PhotoLibrary::create()->enumerateGroups(media::GroupAll, nullptr, [&](const media::LibraryError& e) { code = e.code; });
        core::RunLoop::main().runUntilIdle();
        return code;
    };
    core::Value r = host.handle({{"cmd", "photos"}, {"event", "deny"}});
    EXPECT_EQ(true, r["ok"]);
    EXPECT_EQ(-3311, r["error"]);
    EXPECT_EQ(-3311, failureCode());
    EXPECT_EQ(-3310, host.handle({{"cmd", "photos"}, {"event", "unavailable"}})["error"]);
    EXPECT_EQ(-3310, failureCode());
    // This event takes its code and description from the command, unlike deny and unavailable,
    // which imply theirs.
    r = host.handle({{"cmd", "photos"}, {"event", "fail"}, {"code", -3312}, {"description", "Global denied access"}});
    EXPECT_EQ(-3312, r["error"]);
    EXPECT_EQ("Global denied access", media::PhotoLibrary::injectedError()->description);
    EXPECT_TRUE(host.handle({{"cmd", "photos"}, {"event", "allow"}})["error"].is_null());
    // The Pictures folder was never created, yet this is no error: a missing folder counts as an
    // empty library.
    EXPECT_EQ(0, failureCode());
    int changes = 0;
    auto token = core::NotificationCenter::defaultCenter().addObserver(media::kPhotoLibraryChangedNotification,
                                                                        [&](const core::Notification&) { ++changes; });
    host.handle({{"cmd", "photos"}, {"event", "changed"}});
    // The notification is delivered before handle() returns, so no run loop turn is needed.
    EXPECT_EQ(1, changes);
    core::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(false, host.handle({{"cmd", "photos"}, {"event", "smile"}})["ok"]);
    // Without a code, fail is rejected just like an unknown event.
    EXPECT_EQ(false, host.handle({{"cmd", "photos"}, {"event", "fail"}})["ok"]);

    const std::string doc = home.path() + "/a.pdf";
    core::files::writeFile(doc, "%PDF", 4);
    auto c = ui::DocumentInteractionController::interactionControllerWithURL(doc);
    // The request has to be accepted here, or the status would have nothing to list.
    ASSERT_TRUE(c->presentOpenInMenuFromRect(ui::Rect(0, 0, 0, 0), nullptr, true));
    r = host.handle({{"cmd", "status"}});
    ASSERT_EQ(1u, r["openIn"].size());
    EXPECT_EQ(doc, r["openIn"][0]["path"]);
    media::PhotoLibrary::setInjectedError(std::nullopt);
    ui::DocumentInteractionController::resetForTesting();
}
