#pragma once
// FoldAnimManager: folds a view like a sheet of paper and sends it off: the view is photographed
// and cut into three strips, the bottom strip folds up, the top strip folds down, the packet turns
// over to show the letter's front, shrinks a little and flies to the top right corner. The flight
// alone (flyView2TopRight) serves any view. It reports the end of the folds and of the flight to
// its delegate, which it does not hold.
//
// The steps are driven by the ends of the layer animations, counted in animCount; reset() ends
// everything at once. A manager is made once per letter (or per offer card) and belongs to it.
// Main thread only.
#include <cstdint>
#include <memory>

#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

class FoldAnimManager;

class FoldAnimationDelegate {
public:
    virtual ~FoldAnimationDelegate() = default;
    virtual void foldViewAnimDidStop(FoldAnimManager& manager) {}
    virtual void sendViewAnimDidStop(FoldAnimManager& manager) {}
};

class FoldAnimManager : public ui::LayerAnimationDelegate, public std::enable_shared_from_this<FoldAnimManager> {
public:
    static constexpr double kPerspective = 0.0005;
    static std::shared_ptr<FoldAnimManager> init() { return std::make_shared<FoldAnimManager>(); }
    ~FoldAnimManager() override;

    bool setFoldView(const ui::ViewPtr& view);
    bool startFoldAnim();
    void flyView2TopRight(const ui::ViewPtr& view);
    void flyView2TopLeft(const ui::ViewPtr& view);
    void animationDidStop(ui::BasicAnimation& anim, bool finished) override;
    void reset();

    // The identity with m34 set to the perspective.
    static gfx::Transform3D perspective();
    static gfx::Transform3D withPerspective(gfx::Transform3D t);

    ui::PicturePtr topOrLeftImgRef, middleImgRef, bottomOrRightImgRef;
    bool isAnimating = false;
    int32_t animCount = 0;
    int32_t animationType = 0;
    bool autoSend = true;
    bool autoHide = true;
    ui::ViewPtr contentView;
    ui::ViewPtr foldViewParentView;
    std::weak_ptr<FoldAnimationDelegate> delegate;
    std::shared_ptr<ui::TransformLayer> foldFrontLayer, foldBackLayer;
    ui::LayerPtr topLayer, middleLayer, bottomLayer;
    ui::LayerPtr middleBgLayer;
    ui::ViewPtr middleBgView, topBgView, bottomBgView;
    ui::PicturePtr topBgImg, bottomBgImg;
    double foldDuation = 0.4;
    double rotaeDuation = 0.5;
    double sendDuation = 0.5;
    double scaleDuation = 1.0;

private:
    void setViewShot();
    void setLayer(const ui::LayerPtr& face, const ui::PicturePtr& content);
    void fromBottom2Top();
    void fromTop2Bottom();
    void rotateCenter();
    void shrink();
    void sendPaperAnim();
    void fly2TopRight();
    void hideView(const ui::ViewPtr& view);
    void hideViewLater(const ui::ViewPtr& view, double seconds);
    void setOpacityProgress(double from, double to, double delay, double duration, ui::FillMode fill,
                            const ui::LayerPtr& layer);
    void addTransformAnimation(const ui::LayerPtr& layer, const std::string& key, const gfx::Transform3D& from,
                               const gfx::Transform3D& to, double duration, bool kept);
    // The faces of a strip (back face first, then front) and their two sublayers each.
    static ui::LayerPtr face(const ui::LayerPtr& strip, size_t i);
    static ui::LayerPtr shade(const ui::LayerPtr& face);
    ui::ViewPtr mFlyingView;
};
