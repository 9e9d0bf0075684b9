#pragma once
// TranserProgressView: the small 65 x 8 bar of a transfer row: a background, a left cap, a fill
// of up to 57 points and a right cap. Below 0.05 only the left cap shows (nothing at all around
// 0); a value that is not a number fails every comparison and draws the bar full, as a 0-byte
// file that has not ended does. Main thread only.
#include <memory>

#include "platform/ui/View.h"

namespace ui {
class ImageView;
}

class TranserProgressView : public ui::View {
public:
    explicit TranserProgressView(ui::Rect frame);
    static std::shared_ptr<TranserProgressView> create(ui::Rect frame) { return ui::make<TranserProgressView>(frame); }
    std::string className() const override { return "TranserProgressView"; }
    void didCreate() override;

    void setProgress(float p);
    float progress() const { return mProgress; }

    std::shared_ptr<ui::ImageView> leftProgressView;
    std::shared_ptr<ui::ImageView> midProgressView;
    std::shared_ptr<ui::ImageView> rightProgressView;

private:
    float mProgress = 0;
};
