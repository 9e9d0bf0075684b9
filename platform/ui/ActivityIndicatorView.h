#pragma once
// ui::ActivityIndicatorView: the spinner (20 x 20, or 37 x 37 in the large white style); a
// stopped spinner hides itself by default. It turns on core::Clock while animating.
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/ui/View.h"

namespace ui {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    ~ActivityIndicatorView() override;
    static std::shared_ptr<ActivityIndicatorView> create(ActivityIndicatorStyle style = ActivityIndicatorStyle::White) {
        return make<ActivityIndicatorView>(style);
    }
    std::string className() const override { return "ActivityIndicatorView"; }
    ActivityIndicatorStyle style() const { return mStyle; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return mAnimating; }
    bool hidesWhenStopped = true;
    void setHidesWhenStopped(bool h);
    void draw(gfx::Canvas& canvas, Rect rect) override;
    bool selectedForDump() const override { return mAnimating; }

private:
    ActivityIndicatorStyle mStyle;
    bool mAnimating = false;
    core::TimePoint mStart;
};

}  // namespace ui
