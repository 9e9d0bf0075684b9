// The incoming-offer card in the test process, shown by the root container as the LAN engine
// would ask it: its texts and frames, its one answer however it is closed, the 15.0 s
// self-refusal on the run loop's clock, and two cards at once.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "app/root/KVViewController.h"
#include "app/transfer/TransferAlertView.h"
#include "common/kv_common.h"
#include "lan/LwPeer.h"
#include "lan/processor/LwShakeFile.h"
#include "lan/processor/LwShakeFileGroup.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/TextLayout.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

// Stands in for the LAN engine's side of an offer and keeps the answers in order. Comparing
// `answers` with a one-element vector therefore checks the choice and also that it was given
// exactly once; an empty vector means the offer is still open.
struct Session : ILwServerMonitorSession {
    std::vector<bool> answers;
    bool responseWithChooise(bool accept) override {
        answers.push_back(accept);
        return true;
    }
};

// Launches the application before each test, so the root container exists when an offer comes in.
// Time moves only through `advance`, which lets the tests step to just before and just after the
// 15 s limit.
class OfferCard : public kvtest::AppFixture {
public:
    void SetUp() override {
        AppFixture::SetUp();
        launch();
    }
    // The default id is the same for each peer, so two peers made here differ in name and product
    // but not in id unless a test passes one. The products used are 24 for a PC, 25 for an iPhone
    // and 26 for Android.
    static std::shared_ptr<LwPeer> peer(const std::string& name, int32_t product, const std::string& id = "a0b1c2d3e4f5") {
        auto p = LwPeer::create();
        p->mPeerId = id;
        p->mDeviceName = name;
        p->mProductType = product;
        return p;
    }
    // Builds n entries named f0.jpg, f1.jpg and so on without creating files on disk; the card's
    // count text follows the length of this list.
    static std::shared_ptr<LwShakeFileGroup> files(int n) {
        auto g = LwShakeFileGroup::create();
        for (int i = 0; i < n; ++i) {
            auto f = std::make_shared<LwShakeFile>();
            f->mCategoryName = "f" + std::to_string(i) + ".jpg";
            g->mFileList.push_back(f);
        }
        return g;
    }
    // Offers through the root container; answers the card now on screen.
    std::shared_ptr<TransferAlertView> offer(const std::shared_ptr<Session>& s, const std::shared_ptr<LwPeer>& p,
                                             int n = 3) {
        // The 0.3 s lets the entry animation end before a test reads frames or taps. It also
        // counts towards the card's time-out, so a test that gets its card from here has about
        // 14.7 s left.
        KVViewController::shared()->onReceivedUploadFilesRequest(files(n), p, s);
        advance(0.3);
        return topCard();
    }
    // Takes the first view found as the top card. With several cards open, `offer` relies on that
    // being the newest one; the test with two offers checks that it gets two different cards.
    // Returns null when no card is on screen.
    std::shared_ptr<TransferAlertView> topCard() const {
        auto cards = host::findViews(window(), core::Value{{"class", "TransferAlertView"}});
        return cards.empty() ? nullptr : std::dynamic_pointer_cast<TransferAlertView>(cards.front());
    }
    size_t cardCount() const { return host::findViews(window(), core::Value{{"class", "TransferAlertView"}}).size(); }
    // A point of a view of the card in window coordinates.
    static ui::Point centreOf(const ui::ViewPtr& v) {
        // Half the width and height is the centre only for bounds that start at zero. The null
        // target asks for window coordinates, which `tap` needs.
        const ui::Rect b = v->bounds();
        return v->convertPointTo(ui::Point{b.width() / 2, b.height() / 2}, nullptr);
    }
    void drag(double dy) {
        // The 20 is the height of the status bar above the card, and 240 is the middle of the
        // resting letter, which spans 146.5 to 333.5. The touch therefore begins on the letter
        // itself and pulls it, where the same movement on the background would be a swipe.
        const ui::Point from{100, 20 + 240};
        window()->drag(from, ui::Point{from.x, from.y + dy});
    }
};

TEST_F(OfferCard, ThreeFilesFromAComputerShowTheLetter) {
    // Clears the sound history, so that the single entry expected below can only come from this
    // offer. Vibration has to be switched on as well, since that entry must be a vibration.
    media::SystemSound::resetForTesting();
    kv_common::setVibrateType("1");
    // The path belongs to the default id of `peer`, which is how the card finds this picture for
    // its sender. The directory is made first because the write needs it to exist.
    auto avatar = LwFileManager::manager()->getAvatarPath("a0b1c2d3e4f5");
    core::files::createDirectory(core::files::deletingLastPathComponent(avatar));
    ASSERT_TRUE(core::files::writeAtomically(avatar, ui::Picture::solid(40, 40, 0xff3366cc)->pngData()));

    auto s = std::make_shared<Session>();
    auto card = offer(s, peer("Studio", 24));
    ASSERT_TRUE(card);
    EXPECT_TRUE(s->answers.empty());
    EXPECT_EQ(KVViewController::shared()->pendingOfferCount(), 1u);
    EXPECT_EQ(media::SystemSound::history().size(), 1u);
    EXPECT_TRUE(media::SystemSound::history().front().vibration);
    EXPECT_EQ(card->frame(), ui::Rect(0, 0, 320, 460));
    EXPECT_EQ(card->contentView->frame(), ui::Rect(0, 146.5, 293, 187));
    EXPECT_EQ(card->cancelBtn->frame(), ui::Rect(149.25, 87.5, 21.5, 24.5));
    EXPECT_EQ(card->okBtn->frame(), ui::Rect(23, 129, 274, 43));
    // The sentence is spread over several labels, so each piece is looked for by itself. The 3 is
    // the length of the list that `offer` builds by default.
    EXPECT_EQ(countText("是否接收？"), 1u);
    EXPECT_EQ(countText("Studio的"), 1u);
    EXPECT_EQ(countText("PC"), 1u);
    EXPECT_EQ(countText("的3个文件"), 1u);
    EXPECT_EQ(card->mKindView->pictureForDump(), "transfer_to_pc.png");
    EXPECT_TRUE(card->mAvatarView->image());
    // The kind sits right behind the name.
    const double k = gfx::measureText("PC", ui::Font::system(12)).width;
    const double w = gfx::measureText("Studio的", ui::Font::system(12)).width;
    // The name starts at 42 and the kind 4 points after its end: a name 50 wide ends at 92 and the
    // kind starts at 96.
    EXPECT_EQ(card->mNameLabel->frame(), ui::Rect(42, 70, w, 25));
    EXPECT_EQ(card->mKindLabel->frame(), ui::Rect(46 + w, 70, k, 25));
    EXPECT_GT(snapshot("offer_card"), 8);
}

TEST_F(OfferCard, GrowsOutOfTheTopRightCornerWhileItTurnsUpright) {
    auto card = TransferAlertView::initWithFileList({}, peer("A", 25), std::make_shared<Session>());
    // Built turned a quarter turn: its box is 187 wide and 293 high around the rest centre.
    EXPECT_EQ(card->contentView->frame().size, (ui::Size{187, 293}));
    card->show();
    // `show` sets the final frame at once, and only the presentation frame moves towards it. That
    // is why the resting frame already matches here while the view still reports that it is
    // animating.
    EXPECT_EQ(card->contentView->frame(), ui::Rect(0, 146.5, 293, 187));
    EXPECT_TRUE(card->contentView->isAnimating());
    advance(0.05);
    const ui::Rect mid = card->contentView->presentationFrame();
    EXPECT_GT(mid.x(), 0);
    EXPECT_LT(mid.width(), 293);
    advance(0.2);
    EXPECT_FALSE(card->contentView->isAnimating());
    // Answers the offer so that the test does not leave an open card with a running time-out
    // behind.
    card->okBtnAction();
}

TEST_F(OfferCard, NoAnswerRefusesAtFifteenSecondsAndTheCardFliesAway) {
    auto s = std::make_shared<Session>();
    auto card = offer(s, peer("Phone", 26));
    EXPECT_EQ(countText("Android"), 1u);
    EXPECT_EQ(card->mKindView->pictureForDump(), "transfer_to_android.png");
    advance(14.6);  // 14.9 s after show
    EXPECT_TRUE(s->answers.empty());
    // Steps from 14.9 s to 15.05 s, so the refusal has to fall in this narrow window.
    advance(0.15);
    EXPECT_EQ(s->answers, std::vector<bool>{false});
    EXPECT_EQ(KVViewController::shared()->pendingOfferCount(), 0u);
    EXPECT_TRUE(card->isClosed);
    EXPECT_TRUE(card->isFlying);
    EXPECT_TRUE(card->cancelBtn->isHidden());
    ASSERT_TRUE(card->mFoldAnimManager);
    advance(0.2);
    // Mid-flight the card has turned, shrunk and moved up.
    const auto t = card->contentView->presentationTransform3D();
    EXPECT_FALSE(t.isIdentity());
    EXPECT_GT(snapshot("offer_card_flying"), 4);
    EXPECT_FALSE(card->contentView->isHidden());
    // Leaving the screen has two stages: the letter is hidden first, while the card stays in the
    // view tree, and the card is removed later, when its flight ends. Code that waits for the end
    // must look at `superview` or `isFlying`, not at the hidden letter.
    advance(0.2);  // 0.4 s into the flight
    EXPECT_TRUE(card->contentView->isHidden());
    EXPECT_TRUE(card->superview());
    advance(0.2);
    EXPECT_FALSE(card->superview());
    EXPECT_FALSE(card->isFlying);
    EXPECT_EQ(cardCount(), 0u);
    advance(20);
    EXPECT_EQ(s->answers.size(), 1u);
}

TEST_F(OfferCard, AcceptAnswersOnceAndTheCardGoesAtOnce) {
    auto s = std::make_shared<Session>();
    auto card = offer(s, peer("Mac", 24));
    // Accepting skips the flight that a refusal has: the card is out of the view tree as soon as
    // the tap returns, without any `advance`.
    window()->tap(centreOf(card->okBtn));
    EXPECT_EQ(s->answers, std::vector<bool>{true});
    EXPECT_FALSE(card->superview());
    EXPECT_FALSE(card->isFlying);
    EXPECT_EQ(KVViewController::shared()->pendingOfferCount(), 0u);
    // Both actions are called on a card that is already closed. They must leave the recorded
    // answer alone, even the refusal that follows an acceptance.
    card->cancelBtnAction();
    card->okBtnAction();
    advance(20);  // the time-out was cancelled
    EXPECT_EQ(s->answers.size(), 1u);
}

TEST_F(OfferCard, EveryWayOfClosingRefusesOnce) {
    struct Way {
        const char* name;
        std::function<void(OfferCard&, TransferAlertView&)> close;
    };
    // The background points have x = 300, right of the letter's edge at 293, and lie below its
    // bottom at 333.5, so they miss the letter. The last entry pulls by 101 because a pull must
    // exceed 100 points to refuse.
    const std::vector<Way> ways = {
        {"close button", [](OfferCard& t, TransferAlertView& c) { t.window()->tap(centreOf(c.cancelBtn)); }},
        {"tap on the background", [](OfferCard& t, TransferAlertView&) { t.window()->tap(ui::Point{300, 20 + 420}); }},
        {"upward swipe on the background",
         [](OfferCard& t, TransferAlertView&) { t.window()->drag(ui::Point{300, 20 + 440}, ui::Point{300, 20 + 360}); }},
        {"card pulled up by 101 points", [](OfferCard& t, TransferAlertView&) { t.drag(-101); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        auto s = std::make_shared<Session>();
        auto card = offer(s, peer("PC", 24));
        ASSERT_TRUE(card);
        way.close(*this, *card);
        EXPECT_EQ(s->answers, std::vector<bool>{false});
        EXPECT_TRUE(card->isFlying);
        // Further taps while it flies change nothing.
        window()->tap(ui::Point{300, 20 + 420});
        card->cancelBtnAction();
        card->okBtnAction();
        // The time-out handler is called by hand as well, to show that it checks for a closed card
        // and does not rely only on being cancelled.
        card->timeoutCheck();
        advance(0.6);
        EXPECT_EQ(s->answers, std::vector<bool>{false});
        EXPECT_FALSE(card->superview());
        // Brings the card's age to 15.9 s, past the moment when its time-out would have fired.
        advance(15);
        EXPECT_EQ(s->answers.size(), 1u);
    }
}

TEST_F(OfferCard, APullOfAHundredPointsOrLessSlidesBack) {
    auto s = std::make_shared<Session>();
    auto card = offer(s, peer("PC", 24));
    // Halfway up, the close button is half faded.
    const ui::Point from{100, 20 + 240};
    window()->sendTouch(ui::TouchPhase::Began, from);
    window()->sendTouch(ui::TouchPhase::Moved, ui::Point{from.x, from.y - 50});
    // The fade follows the pull: 50 of 100 points leaves an alpha of 0.5, and the letter moves by
    // the same amount, from 146.5 to 96.5.
    EXPECT_DOUBLE_EQ(card->cancelBtn->alpha(), 0.5);
    EXPECT_EQ(card->contentView->frame().y(), 96.5);
    window()->sendTouch(ui::TouchPhase::Ended, ui::Point{from.x, from.y - 50});
    advance(0.3);
    EXPECT_EQ(card->contentView->frame(), ui::Rect(0, 146.5, 293, 187));
    // Exactly 100 points still slides back, so the limit is exclusive; 101 refuses in the test
    // above. The downward pull of 60 then shows that this direction never refuses, whatever the
    // card's new position.
    drag(-100);
    advance(0.3);
    drag(60);
    advance(0.3);
    EXPECT_EQ(card->contentView->frame(), ui::Rect(0, 146.5, 293, 187));
    EXPECT_TRUE(s->answers.empty());
    card->okBtnAction();
}

TEST_F(OfferCard, TwoOffersAtOnceAreAnsweredApart) {
    auto first = std::make_shared<Session>();
    auto second = std::make_shared<Session>();
    // The same peer id twice: offers are told apart by their sessions.
    auto a = offer(first, peer("One", 25));
    advance(5);
    auto b = offer(second, peer("Two", 25));
    ASSERT_NE(a, b);
    EXPECT_EQ(cardCount(), 2u);
    EXPECT_EQ(KVViewController::shared()->pendingOfferCount(), 2u);
    // The second card lies on top, so the tap reaches its button and not the one of the first card
    // at the same place.
    window()->tap(centreOf(b->cancelBtn));
    EXPECT_TRUE(first->answers.empty());
    EXPECT_EQ(second->answers, std::vector<bool>{false});
    EXPECT_EQ(KVViewController::shared()->pendingOfferCount(), 1u);
    // The first still runs its own clock: it refuses 15 s after its own show.
    advance(9.3);
    EXPECT_TRUE(first->answers.empty());
    advance(0.3);
    EXPECT_EQ(first->answers, std::vector<bool>{false});
    EXPECT_EQ(second->answers.size(), 1u);
    // Refusing one while the other flies starts its own flight.
    auto c = offer(std::make_shared<Session>(), peer("Three", 25));
    auto d = offer(std::make_shared<Session>(), peer("Four", 25));
    c->cancelBtnAction();
    advance(0.1);
    d->cancelBtnAction();
    EXPECT_TRUE(c->isFlying);
    EXPECT_TRUE(d->isFlying);
    advance(1);
    EXPECT_EQ(cardCount(), 0u);
    EXPECT_EQ(KVViewController::shared()->pendingOfferCount(), 0u);
}

TEST_F(OfferCard, CardsClosedAllAtOnceRefuseTheirOffers) {
    auto s = std::make_shared<Session>();
    auto card = offer(s, peer("PC", 24));
    EXPECT_EQ(TransferAlertView::openCards().size(), 1u);
    // Refuses and removes the cards without a flight, so the results can be checked with no
    // `advance` in between.
    TransferAlertView::closeAll();
    EXPECT_EQ(s->answers, std::vector<bool>{false});
    EXPECT_FALSE(card->superview());
    EXPECT_TRUE(TransferAlertView::openCards().empty());
    EXPECT_EQ(KVViewController::shared()->pendingOfferCount(), 0u);
    advance(16);
    EXPECT_EQ(s->answers.size(), 1u);
    // A card dropped before it was shown refuses too.
    auto other = std::make_shared<Session>();
    // The returned pointer is not kept, so the card is destroyed at the end of this statement, and
    // its refusal must already be recorded on the next line.
    TransferAlertView::initWithFileList({}, peer("PC", 24), other);
    EXPECT_EQ(other->answers, std::vector<bool>{false});
}

TEST_F(OfferCard, KindsAndALongNameCutInTheMiddle) {
    struct Case {
        int32_t product;
        const char* kind;
        const char* picture;
    };
    // Products 99 and 0 stand for unknown values: they get an empty kind and fall back to the
    // iPhone picture.
    for (const Case& c : {Case{26, "Android", "transfer_to_android.png"}, Case{25, "iPhone", "transfer_to_iphone.png"},
                          Case{24, "PC", "transfer_to_pc.png"}, Case{99, "", "transfer_to_iphone.png"},
                          Case{0, "", "transfer_to_iphone.png"}}) {
        EXPECT_EQ(TransferAlertView::kindText(c.product), c.kind);
        EXPECT_EQ(TransferAlertView::kindPicture(c.product), c.picture);
    }
    const std::string name(60, 'W');
    auto card = TransferAlertView::initWithFileList({}, peer(name, 26), std::make_shared<Session>());
    const double k = gfx::measureText("Android", ui::Font::system(12)).width;
    // Name and kind share 232 points, and the kind is measured first. If it took 45, the name
    // would get 187 and the kind would start at 42 + 187 + 4 = 233, ending at 278.
    EXPECT_DOUBLE_EQ(card->mNameLabel->frame().width(), 232 - k);
    EXPECT_DOUBLE_EQ(card->mKindLabel->frame().x(), 46 + 232 - k);
    EXPECT_EQ(card->mNameLabel->lineBreakMode(), ui::LineBreak::TruncateMiddle);
    EXPECT_EQ(card->mCountLabel->text(), "的0个文件");
}

}  // namespace
