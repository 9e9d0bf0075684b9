#pragma once
// UIImageViewAdditions: one square tile of a photo grid: the photo's thumbnail inset by 3 points,
// and over it the selection frame and tick, the uploaded or failed badge, or an upload progress
// bar. A finished tap toggles the entry's mark and posts "k_Message_UIImage_View_Taped" (the
// tapped EdeitFileItemPtr as the notification's object; user info "k_Selected" and "k_Model");
// the take-photo tile of mode 1 (thumbnail tag 100, no entry) posts
// "k_Message_UIImage_View_Taped_Takephoto". The thumbnail is asked of the photo library when the
// row is filled; a photo that is gone makes the reader read the library again. Main thread only.
#include <cstdint>
#include <memory>

#include "app/base/KVNotifications.h"
#include "app/model/FileItem.h"
#include "platform/ui/ImageView.h"

namespace ui {
class ProgressView;
class GestureRecognizer;
}  // namespace ui

class UIImageViewAdditions : public ui::View, public UPloadProgressDelegate {
public:
    static constexpr int kTakePhotoTag = 100;

    static std::shared_ptr<UIImageViewAdditions> initWithFrame(ui::Rect frame, const EdeitFileItemPtr& entry,
                                                               int32_t model);
    explicit UIImageViewAdditions(ui::Rect frame = ui::Rect()) : ui::View(frame) {}
    ~UIImageViewAdditions() override;
    std::string className() const override { return "UIImageViewAdditions"; }

    void OnImageViewTaped(ui::GestureRecognizer& tap);
    void showSyncImage();
    void hideSyncImage();
    void showSelectedImage();
    void hideSelectedImage();
    void showFailedView();
    void hideFailedView() { hideSyncImage(); }
    void showProgressView();
    void hideProgressView();
    void setProgress(float progress);
    void uploadProgressWithProgress(float progress, int32_t uploadStatus) override;
    // Asks the library for the entry's thumbnail (a tile keeps only the latest answer).
    void getThumail();
    bool selectionShown() const;
    // The tile shows another entry (or none): its picture goes and a thumbnail still on its way
    // for the old entry is dropped.
    void setEntry(const EdeitFileItemPtr& entry);

    EdeitFileItemPtr mFileInfo;
    std::shared_ptr<ui::ImageView> mImageView;
    std::shared_ptr<ui::ImageView> mIndicateImageView;
    std::shared_ptr<ui::ImageView> mSelestedImageView;
    std::shared_ptr<ui::ImageView> mSelestedIconImageView;
    std::shared_ptr<ui::ProgressView> mProgressView;
    int32_t mModel = 0;

private:
    void showBadge(const char* picture);
    uint64_t mThumbnailRequest = 0;
};
