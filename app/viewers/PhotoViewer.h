#pragma once
// PhotoViewer: the picture viewer of a timeline entry: the paging viewer with, for more than one
// picture, an all-pictures button in its title bar that opens the grid (SmallPhotoViewer).
// photoViewerWithLocalPathList shows the pictures of a stored LAN task; photoViewerWithBatchRecord
// makes a PhotoFileViewer, which lists a cloud batch page by page as the pager reaches its
// pictures and lets the base viewer download each one when it is shown.
//
// Created by the timeline rows and pushed on the main navigation stack; left through the base's
// back button (or together with the grid). Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/viewers/PhotoConsumer.h"

namespace cloud {
class BatchRecord;
}
namespace ui {
class Button;
}

class PhotoFileViewer;
class SmallPhotoViewer;

class PhotoViewer : public PhotoConsumer {
public:
    static std::shared_ptr<PhotoViewer> photoViewerWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record);
    static std::shared_ptr<PhotoViewer> photoViewerWithLocalPathList(const std::vector<std::string>& paths,
                                                                     const std::string& currentPath);
    std::string className() const override { return "PhotoViewer"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void rotateOrientationVeritically() override;
    void rotateOrientationHorizontally() override;

    void switchToSmallPhotoView();
    void leavePhotoView();
    void slideImageAlbumToIndex(int32_t index, bool animated, bool hidden);
    // The number of pictures the pager shows (after the grid deleted some).
    void setImageCount(int32_t count);

    std::shared_ptr<ui::Button> _smallPhotoBtn;

protected:
    // The grid this viewer opened, while it exists.
    std::weak_ptr<SmallPhotoViewer> mGrid;
    // Keeps the picture paths of the list (GIF excluded) and starts at currentPath.
    void initWithPathList(const std::vector<std::string>& paths, const std::string& currentPath);
    std::shared_ptr<PhotoViewer> viewerPtr() { return std::static_pointer_cast<PhotoViewer>(shared_from_this()); }
};
