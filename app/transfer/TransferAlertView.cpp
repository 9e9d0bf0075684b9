/*
 * Builds the offer card, slides it in and turns touches, buttons and a timer into one answer to
 * the peer. Accepting runs through okBtnAction; the refusals by button, background, pull and
 * time-out meet in cancelBtnAction, while closeAll and the destructor refuse by themselves.
 * isClosed is the shared latch: whoever sets it gives the answer, and later paths see it and stay
 * silent. An accepted card leaves at once, a refused one only when the fold animation reports its
 * end through sendViewAnimDidStop.
 */
#include "app/transfer/TransferAlertView.h"

#include <cmath>
#include <cstdio>

#include "app/base/KQUIManager.h"
#include "lan/LwDevice.h"
#include "lan/processor/ILwServerMonitor.h"
#include "lan/processor/LwShakeFile.h"
#include "lan/util/LwFileManager.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// These strong references keep shown cards alive; a card is added in show() and dropped in
// leaveScreen() or closeAll().
std::vector<std::shared_ptr<TransferAlertView>> gOpenCards;
const ui::Rect kCardRest(0, TransferAlertView::kRestY, 293, 187);

std::shared_ptr<ui::Label> makeLabel(ui::Rect frame, const ui::Font& font, const ui::Color& colour) {
    auto label = ui::Label::create(frame);
    label->setFont(font);
    label->setTextColor(colour);
    label->setBackgroundColor(ui::Color::clear());
    label->setUserInteractionEnabled(false);
    return label;
}

std::shared_ptr<ui::ImageView> makePicture(ui::Rect frame) {
    auto picture = ui::ImageView::create(frame);
    picture->setBackgroundColor(ui::Color::clear());
    picture->setUserInteractionEnabled(false);
    return picture;
}

}  // namespace

std::string TransferAlertView::kindText(int32_t productType) {
    switch (productType) {
        case 26: return "Android";
        case 25: return "iPhone";
        case 24: return "PC";
        // An empty text makes the kind label zero points wide in build, so an unknown product
        // shows only the device name.
        default: return "";
    }
}

std::string TransferAlertView::kindPicture(int32_t productType) {
    switch (productType) {
        case 26: return "transfer_to_android.png";
        case 24: return "transfer_to_pc.png";
        default: return "transfer_to_iphone.png";
    }
}

std::shared_ptr<TransferAlertView> TransferAlertView::initWithFileList(
    const std::vector<std::shared_ptr<LwShakeFile>>& files, const std::shared_ptr<LwDevice>& device,
    const std::shared_ptr<ILwServerMonitorSession>& session) {
    auto card = ui::make<TransferAlertView>(ui::Rect(0, 0, 320, 460));
    card->mDevice = device;
    card->connection = session;
    // build needs shared_from_this, so it runs after make has returned an owned object and not in
    // the constructor. Of the files only their number is used.
    card->build(files.size());
    return card;
}

std::vector<std::shared_ptr<TransferAlertView>> TransferAlertView::openCards() { return gOpenCards; }

void TransferAlertView::closeAll() {
    // The list is emptied before the loop, so a delegate that shows or removes a card during its
    // callback can't disturb the iteration.
    auto cards = std::move(gOpenCards);
    gOpenCards.clear();
    for (const auto& card : cards) {
        // A card that was already refused but is still flying has given its answer; it is only
        // taken down.
        if (!card->isClosed) {
            card->isClosed = true;
            if (card->connection) card->connection->responseWithChooise(false);
            if (auto d = card->delegate.lock()) d->transferAlertDidSelectButtonIndex(*card, 1, card->mDevice);
        }
        card->cancelTimeout();
        if (card->mFoldAnimManager) card->mFoldAnimManager->reset();
        card->removeFromSuperview();
    }
}

void TransferAlertView::leaveScreen() {
    // The erase below may drop the last reference to this card; keep holds it until the function
    // returns.
    auto keep = shared_from_this();
    removeFromSuperview();
    std::erase(gOpenCards, std::static_pointer_cast<TransferAlertView>(keep));
}

TransferAlertView::~TransferAlertView() {
    // The peer's request waits for an answer however the card ends.
    if (!isClosed && connection) connection->responseWithChooise(false);
    if (mTimeout) mTimeout->invalidate();
    if (mFoldAnimManager) mFoldAnimManager->delegate.reset();
}

void TransferAlertView::build(size_t fileCount) {
    auto self = std::static_pointer_cast<TransferAlertView>(shared_from_this());
    setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.3));

    // The catcher goes in first and so lies beneath the close button and the letter; it gets the
    // touches that land on neither.
    auto catcher = ui::View::create(bounds());
    catcher->setBackgroundColor(ui::Color::clear());
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(self, &TransferAlertView::backgroundAction);
    catcher->addGestureRecognizer(tap);
    auto swipe = std::make_shared<ui::SwipeGestureRecognizer>();
    swipe->direction = ui::SwipeUp;
    swipe->addTarget(self, &TransferAlertView::backgroundAction);
    catcher->addGestureRecognizer(swipe);
    addSubview(catcher);

    cancelBtn = ui::Button::create(ui::Rect(149.25, 87.5, 21.5, 24.5));
    cancelBtn->setImageNamed("letter_del.png", ui::Normal);
    cancelBtn->setImageNamed("letter_del.png", ui::Highlighted);
    cancelBtn->addTarget(self, &TransferAlertView::cancelBtnAction, ui::TouchUpInside);
    addSubview(cancelBtn);

    contentView = ui::View::create(kCardRest);
    contentView->setBackgroundColor(ui::Color::clear());
    contentView->setTransform(ui::AffineTransform::rotation(kPi / 2));
    // The handlers are stored in a view this card owns. A strong capture would form a cycle, and
    // the destructor with its refusal would never run.
    std::weak_ptr<TransferAlertView> weak = self;
    contentView->onTouchesBegan = [weak](const std::vector<ui::Touch>& t) {
        if (auto s = weak.lock()) s->cardTouchesBegan(t);
    };
    contentView->onTouchesMoved = [weak](const std::vector<ui::Touch>& t) {
        if (auto s = weak.lock()) s->cardTouchesMoved(t);
    };
    contentView->onTouchesEnded = [weak](const std::vector<ui::Touch>& t) {
        if (auto s = weak.lock()) s->cardTouchesEnded(t);
    };
    // A touch cancelled by the system counts as a release: past the pull limit it refuses,
    // otherwise the card goes back.
    contentView->onTouchesCancelled = contentView->onTouchesEnded;
    addSubview(contentView);

    const ui::Color grey = ui::Color::rgb255(76, 76, 76);
    auto letter = makePicture(ui::Rect(13.5, 0, 293, 187));
    letter->setImageNamed("letter_animation.png");
    contentView->addSubview(letter);

    auto question = makeLabel(ui::Rect(42, 50, 80, 20), ui::Font::boldSystem(12), grey);
    question->setText("是否接收？");
    contentView->addSubview(question);

    auto stamp = makePicture(ui::Rect(252, 2, 53, 54));
    stamp->setImageNamed("photo_bg.png");
    contentView->addSubview(stamp);

    mAvatarView = makePicture(ui::Rect(260, 10, 37, 37));
    if (mDevice) {
        const std::string path = LwFileManager::manager()->getAvatarPath(mDevice->getPeerId());
        if (!path.empty()) {
            if (auto avatar = ui::Picture::fromFile(path)) mAvatarView->setImage(avatar);
        }
    }
    // A tilt of 6 degrees (180 / 30).
    mAvatarView->setTransform(ui::AffineTransform::rotation(-kPi / 30));
    contentView->addSubview(mAvatarView);

    const int32_t product = mDevice ? mDevice->getProductType() : 0;
    mKindView = makePicture(ui::Rect(190, 20, 88, 47));
    mKindView->setImageNamed(kindPicture(product));
    contentView->addSubview(mKindView);

    const ui::Font font = ui::Font::system(12);
    const std::string kind = kindText(product);
    const std::string name = (mDevice ? mDevice->getDeviceName() : std::string()) + "的";
    // Name and kind share kNameRoom, and the name gives way. With a kind 40 points wide and a name
    // of 250, the name is cut to 236 - 40 - 4 = 192; the kind then starts at 46 + 192 = 238 and
    // ends at 278, which is 42 + 236. The 4 points are the gap between the labels.
    const double k = kind.empty() ? 0 : gfx::measureText(kind, font).width;
    double w = gfx::measureText(name, font).width;
    if (w > kNameRoom - k) w = kNameRoom - k - 4;
    mKindLabel = makeLabel(ui::Rect(46 + w, 70, k, 25), font, ui::Color::rgb255(154, 153, 153));
    mKindLabel->setText(kind);
    contentView->addSubview(mKindLabel);
    mNameLabel = makeLabel(ui::Rect(42, 70, w, 25), font, grey);
    mNameLabel->setLineBreakMode(ui::LineBreak::TruncateMiddle);
    mNameLabel->setText(name);
    contentView->addSubview(mNameLabel);

    char count[64];
    std::snprintf(count, sizeof count, "的%d个文件", int(fileCount));
    mCountLabel = makeLabel(ui::Rect(42, 90, 146, 25), font, grey);
    mCountLabel->setText(count);
    contentView->addSubview(mCountLabel);

    okBtn = ui::Button::create(ui::Rect(23, 129, 274, 43));
    okBtn->setBackgroundImageNamed("letter_agree.png", ui::Normal);
    okBtn->setBackgroundImageNamed("letter_agree_h.png", ui::Highlighted);
    okBtn->addTarget(self, &TransferAlertView::okBtnAction, ui::TouchUpInside);
    contentView->addSubview(okBtn);
}

void TransferAlertView::show() {
    // Read before the next line overwrites the frame, because doAnimation takes the card's final
    // centre from it.
    const ui::Rect turned = contentView->frame();
    contentView->setFrame(ui::Rect(300, -50, 50, 50));
    auto nav = KQUIManager::mainNavigationController();
    auto top = nav ? nav->topViewController() : nullptr;
    // Without a top controller the card is not attached, yet it still joins the open cards and its
    // timer still starts, so the peer gets its refusal after the time-out.
    if (top) top->view()->addSubview(shared_from_this());
    doAnimation(turned);
    auto self = std::static_pointer_cast<TransferAlertView>(shared_from_this());
    gOpenCards.push_back(self);
    std::weak_ptr<TransferAlertView> weak = self;
    mTimeout = core::Timer::scheduled(kTimeout, false, [weak] {
        if (auto card = weak.lock()) card->timeoutCheck();
    });
}

void TransferAlertView::doAnimation(ui::Rect frame) {
    // Only the centre of the given frame matters. The size comes from kCardRest, since the frame
    // was taken while the card was still rotated and the animation removes that rotation.
    const ui::Point center{frame.x() + frame.width() / 2, frame.y() + frame.height() / 2};
    ui::View* card = contentView.get();
    ui::Animation::animate(ui::Animation::kDefaultDuration, [card, center] {
        card->setTransform(ui::AffineTransform::identity());
        card->setBounds(ui::Rect(0, 0, kCardRest.width(), kCardRest.height()));
        card->setCenter(center);
    });
}

void TransferAlertView::cancelTimeout() {
    if (mTimeout) mTimeout->invalidate();
    mTimeout.reset();
}

void TransferAlertView::okBtnAction() {
    if (isClosed) return;
    auto keep = shared_from_this();
    // Set before the engine and the delegate are called, so that a call back into this card, or
    // closeAll, can't answer a second time.
    isClosed = true;
    if (connection) connection->responseWithChooise(true);
    if (auto d = delegate.lock()) d->transferAlertDidSelectButtonIndex(*this, 0, mDevice);
    cancelTimeout();
    leaveScreen();
}

void TransferAlertView::cancelBtnAction() {
    if (isClosed) return;
    auto keep = shared_from_this();
    isClosed = true;
    if (connection) connection->responseWithChooise(false);
    if (auto d = delegate.lock()) d->transferAlertDidSelectButtonIndex(*this, 1, mDevice);
    // The answer is already out; the card stays among the open cards until the flight ends. Should
    // the timer fire meanwhile, timeoutCheck finds isClosed set and does nothing.
    cancelAnimation();
    // The close button is a sibling of the letter and would otherwise stay behind while the letter
    // flies off.
    cancelBtn->setHidden(true);
}

void TransferAlertView::backgroundAction() {
    if (!isClosed) cancelBtnAction();
}

void TransferAlertView::timeoutCheck() {
    // The timer fires once, so it is spent by now and just released.
    mTimeout.reset();
    if (!isClosed) cancelBtnAction();
}

void TransferAlertView::cancelAnimation() {
    // A second request during a flight is ignored; sendViewAnimDidStop clears the flag.
    if (isFlying) return;
    isFlying = true;
    if (!mFoldAnimManager) {
        mFoldAnimManager = FoldAnimManager::init();
        mFoldAnimManager->delegate = std::static_pointer_cast<TransferAlertView>(shared_from_this());
    }
    mFoldAnimManager->flyView2TopRight(contentView);
}

void TransferAlertView::sendViewAnimDidStop(FoldAnimManager&) {
    auto keep = shared_from_this();
    isFlying = false;
    cancelTimeout();
    leaveScreen();
}

void TransferAlertView::contentViewReturnBack() {
    ui::View* card = contentView.get();
    ui::Animation::animate(ui::Animation::kDefaultDuration, [card] { card->setFrame(kCardRest); });
}

void TransferAlertView::cardTouchesBegan(const std::vector<ui::Touch>& touches) {
    moveBegin = false;
    if (touches.size() != 1 || isClosed) return;
    moveBegin = true;
    // Measured in this view and not in the letter: the letter moves with the finger, so its own
    // coordinates would shift under the measurement.
    beginPoint = touches.front().locationInView(this);
}

void TransferAlertView::cardTouchesMoved(const std::vector<ui::Touch>& touches) {
    if (!moveBegin || touches.size() != 1) return;
    const double dy = touches.front().locationInView(this).y - beginPoint.y;
    const ui::Rect f = contentView->frame();
    // Only the vertical position follows the finger, always counted from the rest position: a pull
    // of 40 points upward puts the card at 146.5 - 40 = 106.5.
    contentView->setFrame(ui::Rect(f.x(), kRestY + dy, f.width(), f.height()));
    // The close button fades as the pull nears refusal: 40 points up gives an alpha of 0.6, 100
    // points gives 0.
    if (dy >= -kPullToRefuse && dy < 0) cancelBtn->setAlpha(1 + dy / 100);
}

void TransferAlertView::cardTouchesEnded(const std::vector<ui::Touch>& touches) {
    if (!moveBegin || touches.size() != 1) return;
    moveBegin = false;
    const double dy = touches.front().locationInView(this).y - beginPoint.y;
    // The limit itself doesn't refuse: exactly 100 points up sends the card back, anything beyond
    // it refuses.
    if (dy < -kPullToRefuse) cancelBtnAction();
    else contentViewReturnBack();
}
