#pragma once
// AlbumBackupCoverViewLiar: the preparing cover of the photo send picker. The chosen videos are
// files already, so they count as prepared ahead of the photos: with 2 videos and 3 photos the
// counter reads 3/5, 4/5, 5/5. With videos only (Lying) it shows "n/n" and leaves 0.2 s later.
// Main thread only.
#include <cstdint>
#include <memory>

#include "app/model/AlbumBackupCoverView.h"

class AlbumBackupCoverViewLiar : public AlbumBackupCoverView {
public:
    static constexpr double kLyingSeconds = 0.2;
    static std::shared_ptr<AlbumBackupCoverViewLiar> initWithFrame(ui::Rect frame);
    explicit AlbumBackupCoverViewLiar(ui::Rect frame = ui::Rect()) : AlbumBackupCoverView(frame) {}
    ~AlbumBackupCoverViewLiar() override;
    std::string className() const override { return "AlbumBackupCoverViewLiar"; }

    void setLiarNumber(int32_t n) { liarNumber = n; }
    void currentFileIndex(int32_t index, int32_t total) override;
    void exitAndNoteWriteFinished() { finish(); }
    void Lying();

    int32_t liarNumber = 0;
};
