#pragma once
// RefreshView: the pull-to-refresh header of a table. It sits 50 points above the owner's
// content; when a drag ends with the content pulled down more than 50 points while it is not
// loading, it tells its delegate, which decides whether to startLoading. The owner forwards its
// three scroll calls. Owner and delegate are held weakly. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/ui/View.h"

namespace ui {
class ActivityIndicatorView;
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

    static std::shared_ptr<RefreshView> init();
    explicit RefreshView(ui::Rect frame = ui::Rect()) : ui::View(frame) {}
    std::string className() const override { return "RefreshView"; }

    void setupWithOwner(const std::shared_ptr<ui::ScrollView>& owner, const std::weak_ptr<RefreshViewDelegate>& d);
    void startLoading();
    void stopLoading();
    bool isLoading() const { return mLoading; }

    void scrollViewWillBeginDragging(ui::ScrollView& sv);
    void scrollViewDidScroll(ui::ScrollView& sv);
    void scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate);

private:
    std::weak_ptr<ui::ScrollView> mOwner;
    std::weak_ptr<RefreshViewDelegate> mDelegate;
    std::shared_ptr<ui::Label> mStateLabel;
    std::shared_ptr<ui::Label> mTimeLabel;
    std::shared_ptr<ui::ActivityIndicatorView> mSpinner;
    bool mLoading = false;
    bool mDragging = false;
};
