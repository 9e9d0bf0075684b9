/*
 * Declares a display-only view that holds a fraction and a style, with colors and optional
 * pictures that callers set directly.
 */
#pragma once
// ui::ProgressView: a bar filled to progress (0 to 1), 9 points high (11 in the bar style).
#include <memory>

#include "platform/ui/View.h"

namespace ui {

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
    static std::shared_ptr<ProgressView> create(ProgressViewStyle style = ProgressViewStyle::Default) {
        return make<ProgressView>(style);
    }
    std::string className() const override { return "ProgressView"; }
    double progress() const { return mProgress; }
    void setProgress(double p, bool animated = false);
    ProgressViewStyle style() const { return mStyle; }
    // While a picture is unset, draw() falls back to the matching tint color; assigning these
    // fields doesn't ask for a redraw by itself.
    PicturePtr progressImage;
    PicturePtr trackImage;
    Color progressTintColor = Color::rgb255(0, 127, 234);
    Color trackTintColor = Color::rgb255(190, 190, 190);
    void draw(gfx::Canvas& canvas, Rect rect) override;
    std::string textForDump() const override;

private:
    ProgressViewStyle mStyle;
    double mProgress = 0;
};

}  // namespace ui
