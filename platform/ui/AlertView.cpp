/*
 * Builds and shows panels made of labels and buttons, in two forms: a centred alert and a sheet
 * along the bottom edge. Showing one lays out its subviews, puts it inside a dimming backdrop and
 * adds that to a window; a button press carries its index to the dismiss method, which calls the
 * delegate and takes both views away. The visible flag gates both ends, so a repeated show or
 * dismiss does nothing. Alerts are also kept in a shared list of weak references, sheets are not.
 * Both must be owned by a shared_ptr before they are shown.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace ui {
namespace {
// Weak entries, so the list keeps no alert alive; one that went away with its window leaves an
// expired entry, which visibleAlerts() skips and the next dismissal sweeps out.
std::vector<std::weak_ptr<AlertView>>& shownAlerts() {
    static std::vector<std::weak_ptr<AlertView>> v;
    return v;
}
}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> d,
                     std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : View(Rect(0, 0, 284, 140)), delegate(std::move(d)), mTitle(std::move(title)), mMessage(std::move(message)) {
    if (!cancelButtonTitle.empty()) {
        // Index 0 goes to cancel only when it has a title; otherwise the cancel index stays -1 and
        // the other buttons start at 0.
        mCancelIndex = 0;
        mButtons.push_back(cancelButtonTitle);
    }
    for (auto& o : otherButtonTitles) mButtons.push_back(o);
    setBackgroundColor(Color::rgb255(24, 45, 95, 0.92));
    setCornerRadius(10);
    setBorder(Color::white(1, 0.8), 2);
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < int(mButtons.size()) ? mButtons[index] : std::string();
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
    std::vector<std::shared_ptr<AlertView>> out;
    for (auto& w : shownAlerts())
        if (auto a = w.lock(); a && a->mVisible) out.push_back(a);
    return out;
}

void AlertView::build() {
    // Walks a copy, because each removal changes the list of subviews. Clearing first lets an
    // alert be shown again without doubling its labels and buttons.
    for (auto& s : std::vector<ViewPtr>(subviews())) s->removeFromSuperview();
    const double w = 284;
    double y = 16;
    if (!mTitle.empty()) {
        auto t = Label::create(Rect(12, y, w - 24, 22));
        t->setBackgroundColor(Color::clear());
        t->setTextColor(Color::whiteColor());
        t->setFont(Font::boldSystem(18));
        t->setTextAlignment(TextAlignment::Center);
        t->setText(mTitle);
        addSubview(t);
        y += 28;
    }
    if (!mMessage.empty()) {
        Size s = gfx::measureText(mMessage, Font::system(16), w - 24, 0);
        auto m = Label::create(Rect(12, y, w - 24, s.height));
        m->setBackgroundColor(Color::clear());
        m->setTextColor(Color::whiteColor());
        m->setFont(Font::system(16));
        m->setTextAlignment(TextAlignment::Center);
        m->setNumberOfLines(0);
        m->setLineBreakMode(LineBreak::WordWrap);
        m->setText(mMessage);
        addSubview(m);
        y += s.height + 10;
    }
    // Two buttons side by side, more in a column (cancel last).
    std::vector<int> order;
    for (int i = 0; i < int(mButtons.size()); ++i) order.push_back(i);
    const bool row = mButtons.size() == 2;
    // The drawing order turns but the indexes stay: Cancel, A, B gives the order 1, 2, 0, so
    // Cancel is drawn last and still reports 0.
    if (!row && mCancelIndex == 0 && mButtons.size() > 1) std::rotate(order.begin(), order.begin() + 1, order.end());
    // The actions belong to buttons this view owns, so a strong pointer in them would form a cycle
    // and keep the alert alive.
    std::weak_ptr<AlertView> weak = std::static_pointer_cast<AlertView>(shared_from_this());
    for (size_t k = 0; k < order.size(); ++k) {
        const int idx = order[k];
        auto b = Button::buttonWithType(ButtonType::Custom);
        // A row fills the width of 284 as 11 + 126 + 10 + 126 + 11. In a column the step of 51 is
        // a button 43 high and a gap of 8.
        Rect f = row ? Rect(11 + k * 136, y, 126, 43) : Rect(11, y + k * 51, w - 22, 43);
        b->setFrame(f);
        b->setTitle(mButtons[idx], Normal);
        b->titleLabel()->setFont(Font::boldSystem(18));
        b->setBackgroundColor(idx == mCancelIndex ? Color::rgb255(60, 74, 110) : Color::rgb255(88, 108, 160));
        b->setCornerRadius(6);
        b->setTag(idx);
        b->addAction([weak, idx](Control&) {
            if (auto a = weak.lock()) a->dismissWithClickedButtonIndex(idx, true);
        }, TouchUpInside);
        addSubview(b);
    }
    // The column drops the gap after its last button: three buttons take 3 * 51 - 8 = 145.
    const double buttonsHeight = order.empty() ? 0 : (row ? 43 : order.size() * 51 - 8);
    const double h = y + buttonsHeight + 16;
    // Centred on the screen as it is turned now.
    const auto kw = Application::shared().keyWindow();
    const Size screen = kw ? kw->bounds().size : Size{kScreenWidth, kScreenHeight};
    setFrame(Rect((screen.width - w) / 2, (screen.height - h) / 2, w, h));
}

void AlertView::show() {
    auto window = Application::shared().keyWindow();
    if (!window || mVisible) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    build();
    auto backdrop = View::create(window->bounds());
    backdrop->setBackgroundColor(Color::rgba(0, 0, 0, 0.4));
    backdrop->addSubview(self);
    window->addSubview(backdrop);
    mBackdrop = backdrop;
    mVisible = true;
    shownAlerts().push_back(self);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!mVisible) return;
    auto keep = shared_from_this();  // the backdrop may hold the last reference
    // Cleared before the delegate is called, so a dismissal made from inside a callback returns at
    // once and the click is not reported twice.
    mVisible = false;
    if (auto d = delegate.lock()) d->alertViewClickedButtonAtIndex(*this, index);
    // The delegate is locked anew for each call, since an earlier callback may have released it.
    if (auto d = delegate.lock()) d->alertViewWillDismiss(*this, index);
    removeFromSuperview();
    if (auto backdrop = mBackdrop.lock()) backdrop->removeFromSuperview();
    mBackdrop.reset();
    auto& shown = shownAlerts();
    shown.erase(std::remove_if(shown.begin(), shown.end(), [&](auto& w) { auto a = w.lock(); return !a || a.get() == this; }),
                shown.end());
    if (auto d = delegate.lock()) d->alertViewDidDismiss(*this, index);
}

// Buttons are numbered as they are pushed: a destructive title, two others and a cancel title get
// 0, 1, 2 and 3. An empty destructive or cancel title adds no button and leaves its index at -1.
ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> d, std::string cancel,
                         std::string destructive, std::vector<std::string> others)
    : View(Rect(0, 0, kScreenWidth, 100)), delegate(std::move(d)), mTitle(std::move(title)) {
    if (!destructive.empty()) {
        mDestructiveIndex = int(mButtons.size());
        mButtons.push_back(destructive);
    }
    for (auto& o : others) mButtons.push_back(o);
    if (!cancel.empty()) {
        mCancelIndex = int(mButtons.size());
        mButtons.push_back(cancel);
    }
    setBackgroundColor(Color::rgb255(40, 42, 50, 0.95));
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < int(mButtons.size()) ? mButtons[index] : std::string();
}

void ActionSheet::showInView(View* view) {
    Window* w = view ? view->window() : nullptr;
    // Falls back to the key window when the view is null or is in no window.
    std::shared_ptr<Window> window = w ? std::static_pointer_cast<Window>(w->shared_from_this()) : Application::shared().keyWindow();
    if (!window || mVisible) return;
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    for (auto& s : std::vector<ViewPtr>(subviews())) s->removeFromSuperview();
    double y = 10;
    if (!mTitle.empty()) {
        Size s = gfx::measureText(mTitle, Font::system(14), kScreenWidth - 40, 0);
        auto t = Label::create(Rect(20, y, kScreenWidth - 40, s.height));
        t->setBackgroundColor(Color::clear());
        t->setTextColor(Color::white(0.85, 1));
        t->setFont(Font::system(14));
        t->setTextAlignment(TextAlignment::Center);
        t->setNumberOfLines(0);
        t->setText(mTitle);
        addSubview(t);
        y += s.height + 10;
    }
    std::weak_ptr<ActionSheet> weak = self;
    for (int i = 0; i < int(mButtons.size()); ++i) {
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setFrame(Rect(20, y, kScreenWidth - 40, 44));
        b->setTitle(mButtons[i], Normal);
        b->titleLabel()->setFont(Font::boldSystem(19));
        b->setBackgroundColor(i == mDestructiveIndex ? Color::rgb255(200, 40, 40)
                              : i == mCancelIndex    ? Color::rgb255(70, 70, 76)
                                                     : Color::rgb255(230, 230, 234));
        if (i != mDestructiveIndex && i != mCancelIndex) b->setTitleColor(Color::black(), Normal);
        b->setCornerRadius(8);
        b->setTag(i);
        b->addAction([weak, i](Control&) {
            if (auto s = weak.lock()) s->dismissWithClickedButtonIndex(i, true);
        }, TouchUpInside);
        addSubview(b);
        // The gap before cancel is 16 instead of 8. Without a title, a destructive button, one
        // other and cancel sit at y = 10, 62 and 122; y ends at 174 and the sheet is 178 high.
        y += i + 2 == int(mButtons.size()) && mCancelIndex >= 0 ? 60 : 52;
    }
    const double h = y + 4;
    auto backdrop = View::create(window->bounds());
    backdrop->setBackgroundColor(Color::rgba(0, 0, 0, 0.4));
    setFrame(Rect(0, window->bounds().height() - h, window->bounds().width(), h));
    backdrop->addSubview(self);
    window->addSubview(backdrop);
    mBackdrop = backdrop;
    mVisible = true;
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!mVisible) return;
    auto keep = shared_from_this();  // the backdrop may hold the last reference
    // As in the alert, the flag falls first against re-entry, and the click is reported while the
    // sheet is still in its window.
    mVisible = false;
    if (auto d = delegate.lock()) d->actionSheetClickedButtonAtIndex(*this, index);
    removeFromSuperview();
    if (auto backdrop = mBackdrop.lock()) backdrop->removeFromSuperview();
    mBackdrop.reset();
    if (auto d = delegate.lock()) d->actionSheetDidDismiss(*this, index);
}

}  // namespace ui
