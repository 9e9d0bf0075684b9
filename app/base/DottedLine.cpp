/*
 * Works out where the dashes fall along one axis and strokes each as a straight line. draw chooses
 * the axis from direction, passes that side's length to segments and uses the other side as the
 * stroke width; a direction other than 0 or 1 draws nothing.
 */
#include "app/base/DottedLine.h"

#include <algorithm>

#include "platform/graphics/Canvas.h"

std::shared_ptr<DottedLine> DottedLine::initWithFrame(ui::Rect frame, int32_t direction) {
    auto line = ui::make<DottedLine>(frame);
    line->direction = direction;
    line->setBackgroundColor(ui::Color::clear());
    return line;
}

std::vector<std::pair<double, double>> DottedLine::segments(double length) const {
    std::vector<std::pair<double, double>> out;
    if (length <= 0) return out;
    double p = 0;
    // A dash and gap that add up to nothing would never move on: one segment is all there is.
    while (p < length) {
        // The last dash is cut at the end: length 20 with dashes of 8 and gaps of 6 gives (0, 8)
        // and (14, 20), not (14, 22).
        out.emplace_back(p, std::min(p + mRealLineLong, length));
        const double step = double(mRealLineLong) + double(mDottedLineLong);
        if (step <= 0) break;
        p += step;
    }
    return out;
}

void DottedLine::draw(gfx::Canvas& canvas, ui::Rect) {
    const double w = bounds().size.width, h = bounds().size.height;
    if (direction == 0) {
        for (auto [a, b] : segments(w)) canvas.strokeLine(ui::Point{a, 0}, ui::Point{b, 0}, mRealLineColor, h);
    } else if (direction == 1) {
        for (auto [a, b] : segments(h)) canvas.strokeLine(ui::Point{0, a}, ui::Point{0, b}, mRealLineColor, w);
    }
}
