/*
 * Shows a progress counter shifted by liarNumber and closes through finish, either when the index
 * passes the total or after the delay started in Lying, which the destructor cancels.
 */
#include "app/transfer/AlbumBackupCoverViewLiar.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"

std::shared_ptr<AlbumBackupCoverViewLiar> AlbumBackupCoverViewLiar::initWithFrame(ui::Rect frame) {
    auto v = ui::make<AlbumBackupCoverViewLiar>(frame);
    v->makeUI();
    return v;
}

AlbumBackupCoverViewLiar::~AlbumBackupCoverViewLiar() { core::RunLoop::main().cancel(this); }

void AlbumBackupCoverViewLiar::currentFileIndex(int32_t index, int32_t total) {
    // The index counts from zero: with a total of 3, index 2 is still shown and index 3 finishes.
    // A total of 0 finishes at index 0.
    if (index + 1 > total) {
        finish();
        return;
    }
    mLabel->setText(std::to_string(liarNumber + index + 1) + "/" + std::to_string(total + liarNumber));
}

void AlbumBackupCoverViewLiar::Lying() {
    mLabel->setText(std::to_string(liarNumber) + "/" + std::to_string(liarNumber));
    std::weak_ptr<AlbumBackupCoverViewLiar> weak = std::static_pointer_cast<AlbumBackupCoverViewLiar>(shared_from_this());
    core::RunLoop::main().postDelayed(kLyingSeconds, this, [weak] {
        if (auto self = weak.lock()) self->exitAndNoteWriteFinished();
    });
}
