#pragma once
// ui::ImageView: shows a picture scaled by its content mode (fill by default), a highlighted
// picture while highlighted, or a frame animation (pictures in turn over a duration, on
// core::Clock). Like the phone toolkit's image view it takes no touches by default.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    explicit ImageView(Rect frame = Rect());
    explicit ImageView(PicturePtr image);
    ~ImageView() override;
    static std::shared_ptr<ImageView> create(Rect frame = Rect()) { return make<ImageView>(frame); }
    // Sized to the picture, at (0, 0).
    static std::shared_ptr<ImageView> withImage(PicturePtr image) { return make<ImageView>(std::move(image)); }
    std::string className() const override { return "ImageView"; }

    const PicturePtr& image() const { return mImage; }
    void setImage(PicturePtr image);
    // Shorthand: setImage(Picture::named(name)).
    void setImageNamed(const std::string& name);
    const PicturePtr& highlightedImage() const { return mHighlightedImage; }
    void setHighlightedImage(PicturePtr image) { mHighlightedImage = std::move(image); setNeedsDisplay(); }
    bool isHighlighted() const { return mHighlighted; }
    void setHighlighted(bool h) { mHighlighted = h; setNeedsDisplay(); }

    std::vector<PicturePtr> animationImages;
    double animationDuration = 0;  // 0: 1/30 s per picture
    int animationRepeatCount = 0;  // 0: for ever
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The picture shown now (the frame of a running animation).
    PicturePtr currentImage() const;

    Size sizeThatFits(Size s) const override;
    void draw(gfx::Canvas& canvas, Rect rect) override;
    std::string pictureForDump() const override;
    bool selectedForDump() const override { return mHighlighted; }

private:
    PicturePtr mImage;
    PicturePtr mHighlightedImage;
    bool mHighlighted = false;
    bool mAnimating = false;
    core::TimePoint mAnimStart;
};

// Draws a picture into r by content mode (shared with buttons and cells).
void drawPictureInRect(gfx::Canvas& canvas, const Picture& p, Rect r, ContentMode mode, double alpha = 1.0);

}  // namespace ui
