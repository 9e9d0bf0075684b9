#pragma once
// KvMoveAndMergePicViewController: the last step of choosing the device avatar. The chosen photo
// lies under a fixed 200 x 200 window with darkened surroundings; one finger moves it, two move
// and pinch-scale it (KvMoveScaleImageView). Saving renders what the window shows into a
// 100 x 100 picture, writes its JPEG to the own avatar path through a temporary file and a
// rename, shows it in the device card's avatar view once written, and returns to the root.
// The back button tells the delegate. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/base/TwoLayerViewController.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/ImageView.h"

class KvMoveAndMergePicViewControllerDelegate {
public:
    virtual ~KvMoveAndMergePicViewControllerDelegate() = default;
    virtual void OnKvMoveAndMergePicViewControllerPopBack() = 0;
};

// An image view that moves and scales itself from the touches it receives; its whole state is
// its display transform.
class KvMoveScaleImageView : public ui::ImageView {
public:
    explicit KvMoveScaleImageView(ui::Rect frame = ui::Rect()) : ui::ImageView(frame) {}
    static std::shared_ptr<KvMoveScaleImageView> create(ui::Rect frame) { return ui::make<KvMoveScaleImageView>(frame); }
    std::string className() const override { return "KvMoveScaleImageView"; }

    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void touchesMoved(const std::vector<ui::Touch>& touches) override;
    void touchesEnded(const std::vector<ui::Touch>&) override {}
    static int32_t distanceBetweenPoint1(ui::Point p1, ui::Point p2);
    static float angleBetweenPoint1(ui::Point p1, ui::Point p2);

    // The platform's two operations on a display transform, in 32-bit floats.
    static gfx::AffineTransform translate(const gfx::AffineTransform& t, float dx, float dy);
    static gfx::AffineTransform scale(const gfx::AffineTransform& t, float s);

    gfx::PicturePtr originImage;
    bool isOne = false;

private:
    void moveBy(const ui::Touch& touch);
};

class KvMoveAndMergePicViewController : public TwoLayerViewController {
public:
    static constexpr int kPhotoViewTag = 233;

    static std::shared_ptr<KvMoveAndMergePicViewController> init() {
        return ui::makeController<KvMoveAndMergePicViewController>();
    }
    std::string className() const override { return "KvMoveAndMergePicViewController"; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void getImge();
    void backbtnPress();
    void editPress();
    // What the 200 x 200 window shows, drawn into 100 x 100 (the frame picture is not drawn).
    gfx::PicturePtr addTwoImageToOne(const gfx::PicturePtr& frame, const gfx::PicturePtr& photo) const;
    // Writes the JPEG beside the avatar path and renames it over; false leaves the old avatar.
    static bool writeAvatar(const std::string& path, const gfx::PicturePtr& avatar);
    static std::string ownAvatarPath();

    gfx::PicturePtr img;
    std::shared_ptr<ui::ImageView> imgview;
    std::shared_ptr<KvMoveScaleImageView> realpic;
    std::weak_ptr<KvMoveAndMergePicViewControllerDelegate> delegate;
    std::optional<std::string> imagefilePath;
};
