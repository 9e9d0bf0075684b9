#pragma once
// HintView: a transient hint bubble: it fades in (0.2 s), stays showTime seconds, fades out
// (0.2 s) and removes itself. Type 227 puts the "right" icon beside the text, 228 the "wrong"
// one, any other type none. The caller places the hint (its centre) before showing it; once
// shown, its superview keeps it until it removes itself. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Timer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

class HintView : public ui::View, public ui::AnimationDelegate {
public:
    static std::shared_ptr<HintView> initWithFrame(ui::Rect frame);
    explicit HintView(ui::Rect frame = ui::Rect()) : ui::View(frame) {}
    std::string className() const override { return "HintView"; }

    void showHintInView(const ui::ViewPtr& view, const std::optional<std::string>& title, const std::string& hintText,
                        double seconds, int32_t type);
    void showInView(const ui::ViewPtr& view, const std::string& hintText, gfx::PicturePtr backgroundImage,
                    double seconds);
    void doHintViewAppearAnimation();
    void doHintViewDisappearAnimation();
    void animationWillStart(const std::string& name, const std::any& context) override {}
    void animationDidStop(const std::string& name, bool finished, const std::any& context) override;
    void dismissShow();

    double showTime = 0;

private:
    std::shared_ptr<core::Timer> mTimer;
};
