#pragma once
// LocalPictureViewController: the explorer's pictures page: a grid of 76-point tiles, four to a
// row, of every picture received from a peer (not GIFs, which the other-files list shows) and
// every picture of the user's local copy of the cloud (png, jpg, bmp, jpeg, tif, tiff). Cloud
// pictures come first in the order of the folder walk, then the received ones in the engine's
// order; nothing is sorted. Only tiles within 20 rows of the visible area are attached to the
// grid; the others wait in a reuse list. Main thread only; the listing runs on its own thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/viewers/LocalFileBaseViewController.h"
#include "platform/ui/ScrollView.h"

class LocalPictureCell;
namespace ui {
class ImageView;
}

class LocalPictureViewController : public LocalFileBaseViewController, public ui::ScrollViewDelegate {
public:
    static constexpr int kDottedLineTag = -10;
    static std::shared_ptr<LocalPictureViewController> initWithViewFrame(ui::Rect frame);
    explicit LocalPictureViewController(ui::Rect frame) : LocalFileBaseViewController(frame) {}
    std::string className() const override { return "LocalPictureViewController"; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    void getFileList() override;
    // The listing (on the listing thread): the user's cached cloud pictures, then the received
    // pictures that are there, not empty and not GIFs.
    static Listing getFileListThread(const std::string& userId, const std::atomic<bool>& stop);
    void reloadViewData() override;
    void recycleViews();
    bool isVisibleAtIndex(int32_t index) const;
    void attachCellAtIndex(int32_t index, bool fromBack);
    void resetScrollViewContentSize();
    void drawDottedLineWithMaxIndex(int32_t maxIndex);
    void scrollViewDidScroll(ui::ScrollView& sv) override { recycleViews(); }
    void scrollViewDidEndDecelerating(ui::ScrollView& sv) override {}
    void resetScrollViewHeight(double height) override;
    void goToFileConsumerWithIndex(int32_t index) override;

    std::shared_ptr<ui::ScrollView> _scrollView;
    int32_t _preloadCount = 20;
    std::vector<std::shared_ptr<LocalPictureCell>> _reuseArray;
    std::vector<std::shared_ptr<LocalPictureCell>> _visibleArray;
    std::shared_ptr<ui::ImageView> _backgroundImageView;
    std::shared_ptr<ui::ImageView> _shadowImageView;
    int32_t _maxRowIndex = 0;
};
