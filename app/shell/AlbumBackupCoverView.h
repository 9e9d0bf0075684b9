#pragma once
// AlbumBackupCoverView: the preparing-files cover laid over the top screen while the photo reader
// writes copies: a spinner and "n/total"; when all are written it tells its delegate.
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
    static std::shared_ptr<AlbumBackupCoverView> initWithFrame(ui::Rect frame, int32_t total);
    explicit AlbumBackupCoverView(ui::Rect frame = ui::Rect()) : ui::View(frame) {}
    std::string className() const override { return "AlbumBackupCoverView"; }
    void startAnimating();
    void currentFileIndex(int32_t index, int32_t total) override;

    std::weak_ptr<AlbumBackupCoverViewDelegate> mDelegate;
    std::shared_ptr<ui::ActivityIndicatorView> mSpinner;
    std::shared_ptr<ui::Label> mCountLabel;
    int32_t mTotal = 0;
};
