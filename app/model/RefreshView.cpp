/*
 * Follows the owner's drag through two flags and shows the matching hint, spinner or time of the
 * last refresh. A drag that ends far enough down only calls the delegate; the view enters its
 * loading state when startLoading is called and stays there until stopLoading. While loading,
 * scroll calls change neither the text nor trigger another callback.
 */
#include "app/model/RefreshView.h"

#include <ctime>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

std::shared_ptr<RefreshView> RefreshView::init() {
    auto v = ui::make<RefreshView>(ui::Rect(0, -kHeight, 320, kHeight));
    v->setBackgroundColor(ui::Color::clear());
    v->mStateLabel = ui::Label::create(ui::Rect(0, 8, 320, 18));
    v->mTimeLabel = ui::Label::create(ui::Rect(0, 27, 320, 16));
    for (auto& l : {v->mStateLabel, v->mTimeLabel}) {
        l->setBackgroundColor(ui::Color::clear());
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setTextColor(ui::Color::rgb255(87, 88, 88));
        v->addSubview(l);
    }
    v->mStateLabel->setFont(ui::Font::system(13));
    v->mTimeLabel->setFont(ui::Font::system(11));
    v->mStateLabel->setText("下拉刷新");
    v->mSpinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::Gray);
    v->mSpinner->setCenter(ui::Point{60, kHeight / 2});
    v->addSubview(v->mSpinner);
    return v;
}

void RefreshView::setupWithOwner(const std::shared_ptr<ui::ScrollView>& owner,
                                 const std::weak_ptr<RefreshViewDelegate>& d) {
    mOwner = owner;
    mDelegate = d;
    setFrame(ui::Rect(0, -kHeight, 320, kHeight));
    // The owner keeps the header alive as its subview, which is why the header's link back is
    // weak: two strong links would form a cycle.
    if (owner) owner->addSubview(shared_from_this());
}

void RefreshView::startLoading() {
    if (mLoading) return;
    mLoading = true;
    mStateLabel->setText("正在刷新...");
    mSpinner->startAnimating();
    if (auto owner = mOwner.lock()) {
        // The 50-point top inset makes room for the header, so it stays visible during loading and
        // does not spring back out of sight.
        owner->setContentInset(ui::EdgeInsets{kHeight, 0, 0, 0});
        owner->setContentOffset(ui::Point{0, -kHeight});
    }
}

void RefreshView::stopLoading() {
    // Without a load in progress nothing happens, so a stray call cannot stamp a refresh time that
    // never took place.
    if (!mLoading) return;
    mLoading = false;
    mSpinner->stopAnimating();
    mStateLabel->setText("下拉刷新");
    char when[64];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Month, day, hour and minute are zero-padded local time, for example 03-07 09:05.
    std::strftime(when, sizeof when, "最后更新: %m-%d %H:%M", &local);
    mTimeLabel->setText(when);
    if (auto owner = mOwner.lock()) {
        owner->setContentInset(ui::EdgeInsets{});
        owner->setContentOffset(ui::Point{0, 0}, true);
    }
}

void RefreshView::scrollViewWillBeginDragging(ui::ScrollView&) { mDragging = true; }

void RefreshView::scrollViewDidScroll(ui::ScrollView& sv) {
    // Movement without a finger, such as the animated return in stopLoading, leaves the text
    // alone.
    if (mLoading || !mDragging) return;
    mStateLabel->setText(sv.contentOffset().y < -kHeight ? "松开即可刷新" : "下拉刷新");
}

void RefreshView::scrollViewDidEndDragging(ui::ScrollView& sv, bool) {
    mDragging = false;
    // The limit is strict and matches the hint in scrollViewDidScroll: an offset of -50 does
    // nothing, -51 calls the delegate.
    if (mLoading || sv.contentOffset().y >= -kHeight) return;
    if (auto d = mDelegate.lock()) d->refreshViewDidCallBack();
}
