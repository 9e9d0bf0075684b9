/*
 * Draws a pull-to-refresh header above a scroll view and switches it between pull, release and
 * loading looks. The three scrollView methods must be fed the owner's scroll events. Letting go
 * beyond kHeight only notifies the delegate; the loading state begins with startLoading() and
 * lasts until stopLoading(). mIsLoading decides in each of them whether an event belongs to a pull
 * or to a running refresh.
 */
#include "app/base/RefreshView.h"

#include <ctime>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace {
constexpr const char* kPullPicture = "pulldown_refresh_tips.png";
constexpr const char* kReleasePicture = "pulldown_refresh_release.png";
constexpr const char* kLoadingPicture = "pulldown_refreshing.png";
}  // namespace

std::shared_ptr<RefreshView> RefreshView::init() {
    // The negative y places the header just above the content's origin, out of sight until the
    // list is pulled down.
    auto v = ui::make<RefreshView>(ui::Rect(0, -kHeight, 320, kHeight));
    v->makeUI();
    return v;
}

void RefreshView::makeUI() {
    setBackgroundColor(ui::Color::clear());
    refreshIndicator = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::Gray);
    refreshIndicator->setFrame(ui::Rect(52, 12, 25, 25));
    addSubview(refreshIndicator);
    refreshArrowImageView = ui::ImageView::create(ui::Rect(50, 8, 15, 34));
    refreshArrowImageView->setImageNamed("pulldown_refresh_downarrow.png");
    refreshArrowImageView->setBackgroundColor(ui::Color::clear());
    addSubview(refreshArrowImageView);
    refreshStatusImageView = ui::ImageView::create(ui::Rect(135, 8, 73, 13));
    refreshStatusImageView->setImageNamed(kPullPicture);
    refreshStatusImageView->setBackgroundColor(ui::Color::clear());
    addSubview(refreshStatusImageView);
    refreshLastUpdatedTimeLabel = ui::Label::create(ui::Rect(80, 26, 184, 24));
    refreshLastUpdatedTimeLabel->setTextColor(ui::Color::rgb255(180, 180, 180));
    refreshLastUpdatedTimeLabel->setTextAlignment(ui::TextAlignment::Center);
    refreshLastUpdatedTimeLabel->setFont(ui::Font::system(10));
    refreshLastUpdatedTimeLabel->setBackgroundColor(ui::Color::clear());
    addSubview(refreshLastUpdatedTimeLabel);
}

void RefreshView::setupWithOwner(const std::shared_ptr<ui::ScrollView>& owner,
                                 const std::weak_ptr<RefreshViewDelegate>& d) {
    // Held weakly, because the owner holds this view as a subview and a strong reference back
    // would keep both alive.
    mOwner = owner;
    mDelegate = d;
    setFrame(ui::Rect(0, -kHeight, 320, kHeight));
    refreshIndicator->stopAnimating();
    if (owner) owner->addSubview(shared_from_this());
}

std::string RefreshView::updateTimeText(core::WallTime when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    // localtime_r fills a local structure, so the result does not depend on the static buffer that
    // localtime shares. The text is in the device's time zone.
    std::tm local{};
    localtime_r(&t, &local);
    // The text takes 20 characters with its trailing space, plus the terminator, so 32 is enough
    // for four-digit years.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
    return text;
}

void RefreshView::startLoading() {
    if (mIsLoading) return;
    mIsLoading = true;
    if (auto owner = mOwner.lock()) {
        // The top inset holds the content down by the header's height, and the offset scrolls to
        // it, so the header stays visible during the load.
        owner->setContentInset(ui::EdgeInsets{kHeight, 0, 0, 0});
        owner->setContentOffset(ui::Point{0, -kHeight});
    }
    refreshStatusImageView->setImageNamed(kLoadingPicture);
    refreshArrowImageView->setHidden(true);
    refreshIndicator->startAnimating();
}

void RefreshView::stopLoading() {
    // Without a running load there is nothing to undo, and the owner's inset and offset are left
    // alone.
    if (!mIsLoading) return;
    mIsLoading = false;
    // The arrow may still be turned over from the pull, so it is set upright before it is shown
    // again below.
    refreshArrowImageView->setTransform(ui::AffineTransform::rotation(0));
    if (auto owner = mOwner.lock()) {
        ui::Animation::animate(kReturnSeconds, [&] {
            owner->setContentInset(ui::EdgeInsets{});
            owner->setContentOffset(ui::Point{0, 0});
        });
    }
    // Shows the time stamped when the last idle drag began. A load started from code before any
    // drag has no date and leaves the label empty.
    refreshLastUpdatedTimeLabel->setText(lastUpdateDate ? "上次更新时间：" + updateTimeText(*lastUpdateDate)
                                                        : std::string());
    refreshStatusImageView->setImageNamed(kPullPicture);
    refreshArrowImageView->setHidden(false);
    refreshIndicator->stopAnimating();
}

void RefreshView::scrollViewWillBeginDragging(ui::ScrollView&) {
    // Keeps the stamp of the drag that led to the running load; stopLoading() prints it.
    if (mIsLoading) return;
    lastUpdateDate = core::Clock::wallTime();
}

void RefreshView::scrollViewDidScroll(ui::ScrollView& sv) {
    const double y = sv.contentOffset().y;
    if (mIsLoading) {
        // During a load the inset follows the scroll position, so the header can be pushed away:
        // at y = -20 the inset is 20, and past the top it is 0. Pulled further than kHeight, the
        // inset stays as it was.
        if (y > 0) sv.setContentInset(ui::EdgeInsets{});
        else if (y >= -kHeight) sv.setContentInset(ui::EdgeInsets{-y, 0, 0, 0});
        return;
    }
    if (y >= 0) return;
    ui::Animation::animate(ui::Animation::kDefaultDuration, [&] {
        // The same strict limit as in scrollViewDidEndDragging(), so the release picture appears
        // just when letting go would refresh. At exactly -kHeight it is still a pull.
        if (y < -kHeight) {
            refreshStatusImageView->setImageNamed(kReleasePicture);
            refreshArrowImageView->setTransform(ui::AffineTransform::rotation(kTurnedOver));
        } else {
            refreshStatusImageView->setImageNamed(kPullPicture);
            refreshArrowImageView->setTransform(ui::AffineTransform::rotation(0));
        }
    });
}

void RefreshView::scrollViewDidEndDragging(ui::ScrollView& sv, bool) {
    // Another pull during a load must not ask the delegate for a second refresh.
    if (mIsLoading) return;
    // Cleared before the delegate is told: if the delegate calls startLoading() at once, the inset
    // set there has to remain.
    sv.setContentInset(ui::EdgeInsets{});
    if (sv.contentOffset().y < -kHeight)
        if (auto d = mDelegate.lock()) d->refreshViewDidCallBack();
}
