#pragma once
// RefreshView: the pull-to-refresh header of a table. It sits 50 points above the owner's
// content: while the user drags the table down it shows the pull picture, past 50 points the
// release picture with the arrow turned over; a drag that ends past 50 points (not at exactly 50)
// while it is not loading calls the delegate, which starts its reload and calls startLoading.
// stopLoading spins down and shows the time of the last drag start ("上次更新时间：..."). The
// owner forwards its three scroll calls and refuses a second reload while isLoading. Owner and
// delegate are held weakly. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/ui/View.h"

namespace ui {
class ActivityIndicatorView;
class ImageView;
class Label;
class ScrollView;
}  // namespace ui

class RefreshViewDelegate {
public:
    virtual ~RefreshViewDelegate() = default;
    virtual void refreshViewDidCallBack() = 0;
};

class RefreshView : public ui::View {
public:
    static constexpr double kHeight = 50;
    static constexpr double kReturnSeconds = 0.3;
    static constexpr double kTurnedOver = 3.14;

    static std::shared_ptr<RefreshView> init();
    explicit RefreshView(ui::Rect frame = ui::Rect()) : ui::View(frame) {}
    std::string className() const override { return "RefreshView"; }

    void makeUI();
    // Keeps both (weakly), puts the header 50 points above the owner's content (adding it to the
    // owner) and stops the spinner.
    void setupWithOwner(const std::shared_ptr<ui::ScrollView>& owner, const std::weak_ptr<RefreshViewDelegate>& d);
    void startLoading();
    void stopLoading();
    bool isLoading() const { return mIsLoading; }
    void setIsLoading(bool loading) { mIsLoading = loading; }

    void scrollViewWillBeginDragging(ui::ScrollView& sv);
    void scrollViewDidScroll(ui::ScrollView& sv);
    void scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate);

    // The text of the last drag start as the time label shows it: "yyyy-MM-dd HH:mm:ss ".
    static std::string updateTimeText(core::WallTime when);

    std::shared_ptr<ui::ImageView> refreshArrowImageView;
    std::shared_ptr<ui::ImageView> refreshStatusImageView;
    std::shared_ptr<ui::Label> refreshLastUpdatedTimeLabel;
    std::shared_ptr<ui::ActivityIndicatorView> refreshIndicator;
    std::optional<core::WallTime> lastUpdateDate;
    bool isDragging = false;

private:
    std::weak_ptr<ui::ScrollView> mOwner;
    std::weak_ptr<RefreshViewDelegate> mDelegate;
    bool mIsLoading = false;
};
