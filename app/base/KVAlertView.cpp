/*
 * Builds a modal alert from stored texts, keeps it alive while it shows and reports one button
 * press. initWithTitle() only stores values; show() builds the views, adds them to the window and
 * enters the alert in the shown() list. A press reaches promptViewSelect(), which tells the
 * delegate, starts the fade and schedules hidden(). hidden() takes the backdrop off and drops the
 * list's hold, which may destroy the alert. isShowing() is answered from that same list, so there
 * is no separate flag to keep in step.
 */
#include "app/base/KVAlertView.h"

#include "app/base/KQUIManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace {
// A missing text and an empty one count alike, so an empty title makes no label.
bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

// The alerts on screen hold themselves through this list (main thread only).
std::vector<std::shared_ptr<KVAlertView>>& shown() {
    // Allocated once and never destroyed, so no alert or view is torn down by static destruction
    // at exit.
    static auto* list = new std::vector<std::shared_ptr<KVAlertView>>();
    return *list;
}
}  // namespace

bool KVAlertView::isShowing() const {
    for (const auto& a : shown())
        if (a.get() == this) return true;
    return false;
}

std::vector<std::shared_ptr<KVAlertView>> KVAlertView::visibleAlerts() { return shown(); }

void KVAlertView::hideAll() {
    // Walks a copy, because hidden() erases from the list and would invalidate the iteration. The
    // copy also keeps each alert alive until its call returns.
    for (const auto& a : std::vector<std::shared_ptr<KVAlertView>>(shown())) a->hidden();
}

std::shared_ptr<KVAlertView> KVAlertView::initWithTitle(const std::optional<std::string>& title,
                                                        const std::optional<std::string>& message,
                                                        const std::weak_ptr<KVAlertViewDelegate>& delegate,
                                                        const std::optional<std::string>& cancelTitle,
                                                        const std::optional<std::string>& confirmTitle) {
    // The alert must be owned by a shared_ptr, since show() and makeButton() call
    // shared_from_this().
    auto alert = ui::make<KVAlertView>();
    alert->mTitle = title;
    alert->mMsg = message;
    alert->mDelegate = delegate;
    alert->mCancelTitle = cancelTitle;
    alert->mConfirmTitle = confirmTitle;
    return alert;
}

KVAlertView::~KVAlertView() {
    if (backgroudView) backgroudView->removeFromSuperview();
}

std::shared_ptr<ui::Button> KVAlertView::makeButton(double x, const std::string& background,
                                                    const std::optional<std::string>& title, int tag) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setFrame(ui::Rect(x, 75, 129.5, 37.5));
    b->setBackgroundImageNamed(background, ui::Normal);
    b->setBackgroundImageNamed("bomb_box_button_hover", ui::Highlighted);
    b->setTitle(title.value_or(""), ui::Normal);
    b->setTitleColor(ui::Color::whiteColor(), ui::Normal);
    b->titleLabel()->setFont(ui::Font::boldSystem(16));
    b->setTag(tag);
    // The alert owns the backdrop, which holds the box, its buttons and their actions. A strong
    // capture would close that ring and the alert would never be freed.
    std::weak_ptr<KVAlertView> weak = std::static_pointer_cast<KVAlertView>(shared_from_this());
    b->addAction([weak](ui::Control& c) {
        if (auto self = weak.lock()) self->promptViewSelect(c);
    }, ui::TouchUpInside);
    return b;
}

void KVAlertView::show() {
    // A second call while the alert shows would build another backdrop and lose the reference to
    // the first.
    if (isShowing()) return;
    backgroudView = ui::ImageView::create(ui::Rect(0, 0, 320, 480));
    backgroudView->setImageNamed("KVAlert_backgroud");
    backgroudView->setUserInteractionEnabled(true);
    // Centred across the 320-point backdrop: (320 - 283) / 2 = 18.5.
    promptImageView = ui::ImageView::create(ui::Rect(18.5, 150, 283, 132));
    promptImageView->setImageNamed("bomb_box_backgroud");
    promptImageView->setUserInteractionEnabled(true);
    backgroudView->addSubview(promptImageView);

    const bool hasTitle = present(mTitle);
    if (hasTitle) {
        auto label = ui::Label::create(ui::Rect(40, 20, 200, 20));
        label->setBackgroundColor(ui::Color::clear());
        label->setText(*mTitle);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setFont(ui::Font::boldSystem(16));
        label->setTextColor(ui::Color::whiteColor());
        promptImageView->addSubview(label);
    }
    if (present(mMsg)) {
        // Without a title the message moves up from y = 40 to 20, gets 60 points of height instead
        // of 40, and is set in size 16 instead of 12.
        auto label = ui::Label::create(hasTitle ? ui::Rect(20, 40, 240, 40) : ui::Rect(20, 20, 240, 60));
        label->setBackgroundColor(ui::Color::clear());
        label->setText(*mMsg);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setNumberOfLines(2);
        label->setLineBreakMode(ui::LineBreak::WordWrap);
        label->setTextColor(ui::Color::rgb255(218, 218, 218));
        label->setFont(ui::Font::boldSystem(hasTitle ? 12 : 16));
        promptImageView->addSubview(label);
    }
    if (present(mConfirmTitle)) {
        // Two buttons of 129.5 share the 283-point box with gaps of 8: the left one spans 8 to
        // 137.5, the right one 145.5 to 275.
        promptImageView->addSubview(makeButton(145.5, "bomb_box_button_off", mConfirmTitle, kConfirmIndex));
        // The left-hand button is made in this case even without a caption.
        promptImageView->addSubview(makeButton(8, "bomb_box_button_on", mCancelTitle, kCancelIndex));
    } else if (present(mCancelTitle)) {
        // A lone button is centred: (283 - 129.5) / 2 = 76.75.
        promptImageView->addSubview(makeButton(76.75, "bomb_box_button_on", mCancelTitle, kCancelIndex));
    }
    if (auto window = KQUIManager::applicationWindow()) window->addSubview(backgroudView);
    // The alert is listed even when no window was found, so it still counts as showing and stays
    // alive until hidden().
    shown().push_back(std::static_pointer_cast<KVAlertView>(shared_from_this()));
}

void KVAlertView::promptViewSelect(ui::View& sender) {
    if (mAnswered || !isShowing()) return;
    auto* button = dynamic_cast<ui::Button*>(&sender);
    if (!button) return;
    // Set before the delegate is told, so a further press, during the callback or the fade, is
    // ignored.
    mAnswered = true;
    const int32_t index = button->tag();
    // Keeps the alert alive through the delegate call, which may hide it, and then until the
    // delayed hidden() has run.
    auto self = std::static_pointer_cast<KVAlertView>(shared_from_this());
    if (index == kConfirmIndex || index == kCancelIndex) {
        if (auto d = mDelegate.lock()) d->kvAlertViewClickedButtonAtIndex(*this, index);
    }
    // The animation gets its own hold on the backdrop and so does not depend on the alert's
    // member.
    auto backdrop = backgroudView;
    ui::Animation::animate(kFadeSeconds, [backdrop] { backdrop->setAlpha(0.1); });
    core::RunLoop::main().postDelayed(kFadeSeconds, nullptr, [self] { self->hidden(); });
}

// A second call finds no list entry and releases nothing, as when the delegate hides the alert
// itself and the delayed call follows.
void KVAlertView::hidden() {
    if (backgroudView) backgroudView->removeFromSuperview();
    auto& list = shown();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() != this) continue;
        auto release = std::move(*it);  // may be the last hold: let go after the last member use
        list.erase(it);
        return;
    }
}
