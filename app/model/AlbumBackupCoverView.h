#pragma once
// AlbumBackupCoverView: the translucent cover laid over the whole screen while the photo reader
// writes a batch of copies: a black box with a spinner, the counter "n/total" (photo n of the
// batch, from the reader's reports) and "正在准备文件,请稍后". The report that ends the batch
// takes the cover off the screen and tells the delegate (held weakly) once. Main thread only.
#include <cstdint>
#include <memory>

#include "app/model/LocalAlbumManager.h"
#include "platform/ui/View.h"

class AlbumBackupCoverViewDelegate;
namespace ui {
class ActivityIndicatorView;
class Label;
}  // namespace ui

class AlbumBackupCoverView : public ui::View, public LocalAlbumDelegate {
public:
    static constexpr const char* kPreparingText = "正在准备文件,请稍后";
    static std::shared_ptr<AlbumBackupCoverView> initWithFrame(ui::Rect frame);
    explicit AlbumBackupCoverView(ui::Rect frame = ui::Rect()) : ui::View(frame) {}
    std::string className() const override { return "AlbumBackupCoverView"; }

    void makeUI();
    void beginWaitting();
    void endWaitting();
    void exit();
    void currentFileIndex(int32_t index, int32_t total) override;

    std::weak_ptr<AlbumBackupCoverViewDelegate> mDelegate;
    std::shared_ptr<ui::Label> mLabel;
    std::shared_ptr<ui::ActivityIndicatorView> mActivityIndicatorView;

protected:
    // Leaves and tells the delegate, once.
    void finish();
    bool mFinished = false;
};
