#pragma once
// DottedLine: a dashed separator: dashes of mRealLineLong points with gaps of mDottedLineLong,
// along the top edge (direction 0, line width = the view's height) or the left edge (direction 1,
// line width = its width), in mRealLineColor (black at alpha 36/255 by default). Main thread only.
#include <memory>

#include "platform/ui/View.h"

class DottedLine : public ui::View {
public:
    static std::shared_ptr<DottedLine> init() { return initWithFrame(ui::Rect(), 0); }
    static std::shared_ptr<DottedLine> initWithFrame(ui::Rect frame, int32_t direction = 0);
    static std::shared_ptr<DottedLine> initWithDirection(int32_t direction) { return initWithFrame(ui::Rect(), direction); }
    explicit DottedLine(ui::Rect frame = ui::Rect()) : ui::View(frame) {}
    std::string className() const override { return "DottedLine"; }

    // The segments the line is made of, along its direction: (start, end) pairs in points.
    std::vector<std::pair<double, double>> segments(double length) const;
    void draw(gfx::Canvas& canvas, ui::Rect rect) override;

    int32_t direction = 0;
    int32_t mRealLineLong = 8;
    int32_t mDottedLineLong = 6;
    ui::Color mRealLineColor = ui::Color::rgba(0, 0, 0, 36.0 / 255.0);
};
