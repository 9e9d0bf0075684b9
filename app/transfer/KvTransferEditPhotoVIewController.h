#pragma once
// KvTransferEditPhotoVIewController: the device card, page 0 of the root container: the own
// avatar in its frame and a one-line name field of at most 12 characters (UTF-16 units).
// Saving stores a non-empty name, opens the side menu, posts "kv_app_edit_author_finish" and has
// the LAN engine announce the name and avatar to every listed peer from the cloud worker thread.
// The avatar itself is written by the crop screen (KvMoveAndMergePicViewController). Main thread
// only.
#include <memory>
#include <optional>
#include <string>

#include "app/base/TwoLayerViewController.h"
#include "platform/ui/TextField.h"

namespace ui {
class GestureRecognizer;
class ImageView;
class Label;
}  // namespace ui

inline constexpr const char* kEditAuthorFinishNotification = "kv_app_edit_author_finish";

class KvTransferEditPhotoVIewController : public TwoLayerViewController, public ui::TextFieldDelegate {
public:
    static constexpr int kAvatarViewTag = 671;
    static constexpr size_t kMaxNameLength = 12;

    static std::shared_ptr<KvTransferEditPhotoVIewController> init() {
        return ui::makeController<KvTransferEditPhotoVIewController>();
    }
    std::string className() const override { return "KvTransferEditPhotoVIewController"; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void setStrName(const std::string& name) { strName = name; }

    void backbtnPress();
    void finishbtnPress();
    void connectbtnPress();
    void handleSwipeFrom();
    void backgroundTap();
    // The own avatar file, or the default picture when there is none.
    static gfx::PicturePtr currentAvatar();

    void textFieldDidBeginEditing(ui::TextField& tf) override;
    bool textFieldShouldEndEditing(ui::TextField& tf) override;
    bool textFieldShouldChangeCharacters(ui::TextField& tf, ui::TextRange range, const std::string& replacement) override;
    bool textFieldShouldReturn(ui::TextField& tf) override;

    std::shared_ptr<ui::Label> lable;
    std::shared_ptr<ui::ImageView> imgview;
    std::optional<std::string> strName;
    std::shared_ptr<ui::TextField> mNameTextField;
};
