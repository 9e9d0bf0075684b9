#pragma once
// ui::Switch: an on/off control of 94 x 27 points; a tap flips it and sends ValueChanged.
#include <memory>

#include "platform/ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    explicit Switch(Rect frame = Rect());
    static std::shared_ptr<Switch> create(Rect frame = Rect()) { return make<Switch>(frame); }
    std::string className() const override { return "Switch"; }
    bool isOn() const { return mOn; }
    void setOn(bool on, bool animated = false);
    Color onTintColor = Color::rgb255(0, 127, 234);
    void setFrame(Rect f) override;
    void endTracking(const Touch& t) override;
    void draw(gfx::Canvas& canvas, Rect rect) override;
    bool selectedForDump() const override { return mOn; }
    std::string textForDump() const override { return mOn ? "ON" : "OFF"; }

private:
    bool mOn = false;
};

}  // namespace ui
