#pragma once
// ui::Slider: a value between a minimum and a maximum set by dragging the thumb; sends
// ValueChanged while dragging (continuous) or when the finger lifts.
#include <memory>

#include "platform/ui/Control.h"

namespace ui {

class Slider : public Control {
public:
    explicit Slider(Rect frame = Rect());
    static std::shared_ptr<Slider> create(Rect frame = Rect()) { return make<Slider>(frame); }
    std::string className() const override { return "Slider"; }
    double value() const { return mValue; }
    void setValue(double v, bool animated = false);
    double minimumValue = 0;
    double maximumValue = 1;
    bool continuous = true;
    PicturePtr thumbImage;
    PicturePtr minimumTrackImage;
    PicturePtr maximumTrackImage;
    Color minimumTrackTintColor = Color::rgb255(0, 127, 234);
    Color maximumTrackTintColor = Color::rgb255(200, 200, 200);

    bool beginTracking(const Touch& t) override;
    bool continueTracking(const Touch& t) override;
    void endTracking(const Touch& t) override;
    void draw(gfx::Canvas& canvas, Rect rect) override;
    std::string textForDump() const override;

private:
    void follow(const Touch& t);
    double mValue = 0;
};

}  // namespace ui
