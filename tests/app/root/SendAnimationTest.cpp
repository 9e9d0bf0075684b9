// The send animation over a screen of the running application: the letter's texts and the
// strips it cuts, the order and timing of its two reports on the run loop's clock, what happens
// to the folded screen, and the letters that never start.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "app/base/KQUIManager.h"
#include "app/model/SendLetterAnimationsViewController.h"
#include "app/root/KVPagePlaceholder.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

// Notes each report with its time since `start`, so a test can check the order, the number and the
// timing together. The clock must be set before the first report, because `now` reads it.
struct Sender : SendLetterAnimationsDelegate {
    std::vector<std::pair<std::string, double>> reports;
    std::shared_ptr<core::ManualClock> clock;
    double start = 0;
    double now() const { return std::chrono::duration<double>(clock->now().time_since_epoch()).count() - start; }
    void foldAnimationsDidStop() override { reports.emplace_back("fold", now()); }
    void sendAnimationsDidStop() override { reports.emplace_back("send", now()); }
};

class SendAnimation : public kvtest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        launch();
        screen = ui::makeController<KVPagePlaceholder>();
        screen->setTitle("发送");
        // The screen is pushed and given time to settle because folding needs a view that already
        // has a parent.
        KQUIManager::mainNavigationController()->pushViewController(screen, false);
        advance(0.5);
        sender->clock = clock;
        // `start` is still 0 at this point, so `now` returns the clock's absolute time, which then
        // becomes the zero point for the reports.
        sender->start = sender->now();
    }
    // Returns a letter that is built but not started. The delegate is set before anything can run,
    // and the caller then chooses between the whole animation and the layout alone.
    std::shared_ptr<SendLetterAnimationsViewController> letter(const std::optional<std::string>& kind, int32_t files,
                                                               const std::string& name = "Desk") {
        auto l = SendLetterAnimationsViewController::initWithIconPath(std::nullopt, name, kind, files, screen->view());
        l->setMDelegate(sender);
        l->makeUI();
        return l;
    }
    std::shared_ptr<KVPagePlaceholder> screen;
    std::shared_ptr<Sender> sender = std::make_shared<Sender>();
};

TEST_F(SendAnimation, FoldsTurnsShrinksAndFliesThenReportsInOrder) {
    auto l = letter("PC", 3);
    l->starAnimation();
    EXPECT_EQ(l->mDeviceNameLabel->text(), "Desk的");
    EXPECT_EQ(l->mDeviceTypeLabel->text(), "PC");
    EXPECT_EQ(l->mFileCountLabel->text(), "3个文件");
    EXPECT_EQ(l->mIconView->pictureForDump(), "takepic_tosend.png");
    const double n = gfx::measureText("Desk的", ui::Font::system(16)).width;
    // The kind starts 3 points after the name's text: a name 40 wide puts it at 106 + 40 + 3 =
    // 149.
    EXPECT_DOUBLE_EQ(l->mDeviceTypeLabel->frame().x(), 106 + n + 3);
    EXPECT_DOUBLE_EQ(l->mDeviceNameLabel->frame().width(), n);

    auto m = l->mLetterAnimation;
    ASSERT_TRUE(m->isAnimating);
    EXPECT_FALSE(m->startFoldAnim());  // a second start changes nothing
    // The strips of a 320 x 460 screen.
    EXPECT_NEAR(m->topLayer->frame().height(), 127.89, 1e-9);
    EXPECT_NEAR(m->middleLayer->frame().y(), 127.89, 1e-9);
    EXPECT_NEAR(m->middleLayer->frame().height(), 204.23, 1e-9);
    EXPECT_NEAR(m->bottomLayer->frame().y(), 332.12, 1e-9);
    EXPECT_TRUE(screen->view()->isHidden());
    // While the real screen is hidden, this view stands in its place under the same parent. The
    // pointer is kept so that its removal can be checked after the end.
    auto parent = m->foldViewParentView;
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->superview(), screen->view()->superview());

    advance(0.3);
    EXPECT_GT(snapshot("send_animation_fold"), 4);
    // Now 0.9 s after the start, so the fold's report, due at about 0.8 s, must have come and the
    // final one must not.
    advance(0.6);
    ASSERT_EQ(sender->reports.size(), 1u);
    EXPECT_EQ(sender->reports[0].first, "fold");
    EXPECT_NEAR(sender->reports[0].second, 0.8, 0.11);
    advance(1.0);  // turned over, shrinking: the letter's front shows
    EXPECT_GT(snapshot("send_animation_letter"), 4);
    advance(0.6);
    EXPECT_GT(snapshot("send_animation_flight"), 4);
    // Brings the total to 3.1 s, just beyond the latest time allowed for the final report, 2.8 +
    // 0.25 s.
    advance(0.6);
    ASSERT_EQ(sender->reports.size(), 2u);
    EXPECT_EQ(sender->reports[1].first, "send");
    EXPECT_NEAR(sender->reports[1].second, 2.8, 0.25);
    // Ended: the screen shows again, the fold's view is gone.
    EXPECT_FALSE(screen->view()->isHidden());
    EXPECT_FALSE(parent->superview());
    EXPECT_FALSE(m->isAnimating);
    EXPECT_EQ(m->animCount, 0);
    advance(3);
    EXPECT_EQ(sender->reports.size(), 2u);
}

TEST_F(SendAnimation, ALetterThatCannotStartReportsNothing) {
    struct Case {
        const char* what;
        std::optional<std::string> kind;
        int32_t files;
        bool withView;
    };
    // Each case lacks exactly one thing the animation needs, so a failure points at the check for
    // that thing.
    for (const Case& c : {Case{"no kind", std::nullopt, 2, true}, Case{"empty kind", std::string(), 2, true},
                          Case{"no files", std::string("PC"), 0, true}, Case{"no view", std::string("PC"), 2, false}}) {
        SCOPED_TRACE(c.what);
        auto l = SendLetterAnimationsViewController::initWithIconPath(std::nullopt, "Desk", c.kind, c.files,
                                                                      c.withView ? screen->view() : nullptr);
        l->setMDelegate(sender);
        l->makeUI();
        // -1 means that the letter cannot be laid out; a usable one gives 0. Starting it anyway
        // must do nothing, and above all must not hide the screen, since no end would follow to
        // show it again.
        EXPECT_EQ(l->updateAnimationView(), -1);
        l->starAnimation();
        EXPECT_FALSE(l->mLetterAnimation->isAnimating);
        EXPECT_FALSE(screen->view()->isHidden());
    }
    // Longer than a full run of about 2.8 s, so a late report from any of the four letters would
    // be seen.
    advance(4);
    EXPECT_TRUE(sender->reports.empty());
    // A view without a parent cannot be folded.
    auto alone = ui::View::create(ui::Rect(0, 0, 10, 10));
    auto m = FoldAnimManager::init();
    EXPECT_FALSE(m->setFoldView(alone));
    EXPECT_FALSE(m->startFoldAnim());
}

TEST_F(SendAnimation, AWideKindIsCutToSeventyFourAndTheNameToTheRest) {
    auto l = letter(std::string(40, 'M'), 1, std::string(40, 'W'));
    ASSERT_EQ(l->updateAnimationView(), 0);
    // The kind is limited to 74 points and the name to 100, so the kind starts at 106 + 100 + 3 =
    // 209 and ends at 283.
    EXPECT_DOUBLE_EQ(l->mDeviceTypeLabel->frame().width(), 74);
    EXPECT_DOUBLE_EQ(l->mDeviceNameLabel->frame().width(), 100);
    EXPECT_DOUBLE_EQ(l->mDeviceTypeLabel->frame().x(), 209);
    EXPECT_EQ(l->mFileCountLabel->text(), "1个文件");
    // The letter was laid out but never started, so `reset` is called here in place of a normal
    // end, and the screen must be visible afterwards.
    l->mLetterAnimation->reset();
    EXPECT_FALSE(screen->view()->isHidden());
}

}  // namespace
