/*
 * Builds the hint's subviews, attaches it to a host view and runs its life through animation
 * callbacks and a one-shot timer. showHintInView starts the fade-in; its end starts the timer, the
 * timer calls dismissShow, and the end of the fade-out removes the view. showInView skips the
 * fade-in and starts the timer at once. The timer holds the hint weakly, so a hint removed early
 * is not kept alive by it.
 */
#include "app/base/HintView.h"

#include <algorithm>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {
// animationDidStop tells the two fades apart by these names alone, so they must differ.
constexpr const char* kAppear = "HintViewAppear";
constexpr const char* kDisappear = "HintViewDisappear";
}  // namespace

std::shared_ptr<HintView> HintView::initWithFrame(ui::Rect frame) { return ui::make<HintView>(frame); }

void HintView::showHintInView(const ui::ViewPtr& view, const std::optional<std::string>& title,
                              const std::string& hintText, double seconds, int32_t type) {
    // Kept in the member because the timer starts only after the fade-in, in animationDidStop.
    // Zero or less becomes 0.1 seconds.
    showTime = seconds > 0 ? seconds : 0.1;
    // The starting point of the fade-in, which animates up to 1.0.
    setAlpha(0.1);
    if (view) view->addSubview(self());
    setAutoresizesSubviews(true);
    setBackgroundColor(ui::Color::clear());
    const double W = bounds().size.width, H = bounds().size.height;

    auto bg = ui::ImageView::create(bounds());
    bg->setImageNamed("showMessage.png");
    bg->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(bg);

    const unsigned floating = ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleBottomMargin;
    // Height set aside for the title; the hint text is centred between it and the bottom. With H =
    // 100 the centre is at 50 without a title and at 65 with one.
    double T = 0;
    if (title) {
        auto label = ui::Label::create(ui::Rect(0, 0, W - 10, 20));
        label->setCenter(ui::Point{W / 2, 20});
        label->setBackgroundColor(ui::Color::clear());
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setFont(ui::Font::system(16));
        label->setTextColor(ui::Color::whiteColor());
        label->setNumberOfLines(1);
        label->setAutoresizingMask(floating);
        label->setText(*title);
        addSubview(label);
        T = 30;
    }
    auto text = ui::Label::create(ui::Rect(0, 0, W - 10, 45));
    text->setCenter(ui::Point{W / 2, (T + H) / 2});
    text->setBackgroundColor(ui::Color::clear());
    text->setTextAlignment(ui::TextAlignment::Center);
    text->setFont(ui::Font::system(18));
    text->setTextColor(ui::Color::whiteColor());
    text->setNumberOfLines(2);
    text->setLineBreakMode(ui::LineBreak::WordWrap);
    text->setAutoresizingMask(floating);
    text->setText(hintText);
    addSubview(text);

    if (type == 227 || type == 228) {
        // Shrinks the label to its text so the icon can sit right beside it. The 60 points held
        // back leave room for the 45-point icon and small margins.
        ui::Size need = text->sizeThatFits(ui::Size{W - 60, 45});
        need.width = std::min(need.width, W - 60);
        need.height = std::min(need.height, 45.0);
        text->setBounds(ui::Rect(0, 0, need.width, need.height));
        auto icon = ui::ImageView::create(ui::Rect(0, 0, 45, 45));
        icon->setImageNamed(type == 227 ? "hint_icon_right.png" : "hint_icon_wrong.png");
        // With W = 200 and a text 100 wide, the icon is centred at 48 and ends at 70.5. The text
        // is centred at 125.5 and starts at 75.5, which leaves a gap of 5 whatever the text width.
        icon->setCenter(ui::Point{W / 2 - need.width / 2 - 2, (T + H) / 2});
        addSubview(icon);
        text->setCenter(ui::Point{W / 2 + 22.5 + 3, (T + H) / 2});
    }
    doHintViewAppearAnimation();
}

void HintView::showInView(const ui::ViewPtr& view, const std::string& hintText, gfx::PicturePtr backgroundImage,
                          double seconds) {
    if (view) view->addSubview(self());
    setBackgroundColor(ui::Color::clear());
    const double W = bounds().size.width, H = bounds().size.height;
    auto bg = ui::ImageView::create(bounds());
    if (backgroundImage) bg->setImage(backgroundImage);
    else bg->setImageNamed("showMessage.png");
    addSubview(bg);
    auto label = ui::Label::create(ui::Rect(0, 0, W, 32));
    label->setCenter(ui::Point{W / 2, H / 2});
    label->setBackgroundColor(ui::Color::clear());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::system(24));
    label->setTextColor(ui::Color::whiteColor());
    label->setText(hintText);
    addSubview(label);
    std::weak_ptr<HintView> weak = std::static_pointer_cast<HintView>(shared_from_this());
    // The hint owns the timer, so a strong capture would make the two hold each other until it
    // fires.
    mTimer = core::Timer::scheduled(seconds > 0 ? seconds : 0.1, false, [weak] {
        if (auto self = weak.lock()) self->dismissShow();
    });
}

void HintView::doHintViewAppearAnimation() {
    ui::Animation::begin(kAppear);
    ui::Animation::setDuration(0.2);
    ui::Animation::setCurve(ui::AnimationCurve::EaseIn);
    ui::Animation::setDelegate(std::static_pointer_cast<HintView>(shared_from_this()));
    setAlpha(1.0);
    ui::Animation::commit();
}

void HintView::doHintViewDisappearAnimation() {
    ui::Animation::begin(kDisappear);
    ui::Animation::setDuration(0.2);
    ui::Animation::setCurve(ui::AnimationCurve::EaseIn);
    ui::Animation::setDelegate(std::static_pointer_cast<HintView>(shared_from_this()));
    setAlpha(0.1);
    ui::Animation::commit();
}

// The finished flag is ignored: a fade-in that was interrupted still starts the timer, so the hint
// does not stay on screen.
void HintView::animationDidStop(const std::string& name, bool, const std::any&) {
    if (name == kAppear) {
        std::weak_ptr<HintView> weak = std::static_pointer_cast<HintView>(shared_from_this());
        mTimer = core::Timer::scheduled(showTime, false, [weak] {
            if (auto self = weak.lock()) self->dismissShow();
        });
    } else if (name == kDisappear) {
        // The superview may hold the last reference; this one keeps the object alive until the
        // method returns.
        auto keep = self();
        removeFromSuperview();
    }
}

// May also be called before the time is up: the pending timer is cancelled, so it does not start a
// second fade-out.
void HintView::dismissShow() {
    doHintViewDisappearAnimation();
    if (mTimer) mTimer->invalidate();
    mTimer.reset();
}
