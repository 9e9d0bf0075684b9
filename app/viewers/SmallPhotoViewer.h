#pragma once
// SmallPhotoViewer: the all-pictures grid of a photo viewer: 4 columns of 76-point tiles over the
// viewer's pictures in album order ("download_later" stands for a cloud picture not cached yet).
// In normal mode a tap shows that picture in the viewer; the transfer mode picks pictures and
// hands them to the send picker, the delete mode removes them (through the viewer, so its list
// follows) after a question. Only tiles within 20 rows of the visible area are attached, and
// detached tiles are reused.
//
// The grid sits on the main navigation stack above the viewer that opened it and never outlives
// it; it knows the viewer weakly. Portrait only. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/base/TwoLayerViewController.h"
#include "app/viewers/SmallPhotoCellDelegate.h"
#include "platform/ui/ScrollView.h"

class DottedLine;
class LwFileInfo;
class PhotoViewer;
class SmallPhotoCell;
namespace ui {
class Button;
class ImageView;
}  // namespace ui

class SmallPhotoViewer : public TwoLayerViewController,
                         public ui::ScrollViewDelegate,
                         public KVAlertViewDelegate,
                         public SmallPhotoCellDelegate {
public:
    static constexpr const char* kTitle = "图片列表";
    static constexpr int32_t kDeleteAlertTag = 201;
    static constexpr int kPreloadRows = 20;
    static constexpr int kVerticalLineTag = -10;
    static constexpr const char* kNotLocalMessage = "文件不存在本地";
    static constexpr const char* kNoneLocalMessage = "文件皆不存在本地";
    static constexpr const char* kNothingSelectedMessage = "您还没选择任何文件";

    static std::shared_ptr<SmallPhotoViewer> initWithDelegate(const std::shared_ptr<PhotoViewer>& viewer,
                                                              const std::vector<std::string>& paths);
    std::string className() const override { return "SmallPhotoViewer"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int) override { return false; }

    bool isEditMode() const override { return _isEditMode; }
    bool isSelectedAtIndex(int index) const override;
    bool tryToSetSelect(bool selected, int index) override;
    bool resetSelectedArray(bool selected);
    int getSelectedCount() const;
    std::vector<std::string> getSelectedPathList() const;
    std::optional<std::string> getLocalPathAtIndex(int index) const override;
    int getListCount() const { return static_cast<int>(_pathList.size()); }
    static std::shared_ptr<LwFileInfo> getSpiderFileWithLocalPath(const std::string& path);

    void updateButtonsUI();
    void tranModeBtnClick();
    void delModeBtnClick();
    void normalModeButtonClick();
    void selecAllBtnClick();
    void transferBtnClick();
    void deleteBtnClick();
    void didDeleteSelectedFile();
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;
    void noteSlideToIndex(int index) override;
    void backBtnClick();
    void switchToPhotoView();
    // The viewer's pictures are gone (a logout took a cloud batch's): the grid shows none and
    // leaves any selection mode.
    void dropPictures();

    void loadBottomView();
    void reloadViewData();
    void recycleViews();
    bool isVisibleAtIndex(int index) const;
    void attachCellAtIndex(int index, bool fromBack);
    void resetScrollViewContentSize();
    void drawDottedLineWithMaxIndex(int maxIndex);
    void scrollViewDidScroll(ui::ScrollView& sv) override;

    std::shared_ptr<ui::ScrollView> _scrollView;
    int _preloadCount = kPreloadRows;
    std::vector<std::shared_ptr<SmallPhotoCell>> _reuseArray;
    std::vector<std::shared_ptr<SmallPhotoCell>> _visibleArray;
    std::vector<bool> _selectedArray;
    std::weak_ptr<PhotoViewer> _consumerDelegate;
    std::shared_ptr<ui::ImageView> _bottomView;
    std::shared_ptr<ui::ImageView> _backgroundImageView;
    std::shared_ptr<ui::ImageView> _shadowImageView;
    std::vector<std::string> _pathList;
    std::shared_ptr<ui::Button> _tranModeBtn;
    std::shared_ptr<ui::Button> _delModeBtn;
    std::shared_ptr<ui::Button> _tranferBtn;
    std::shared_ptr<ui::Button> _deleteBtn;
    std::shared_ptr<ui::Button> _selectAllBtn;
    std::shared_ptr<ui::Button> _switchBtn;
    std::shared_ptr<ui::Button> _exitBtn;
    bool _isEditMode = false;
    bool _shouldRefreshTimeLine = false;

private:
    std::shared_ptr<SmallPhotoViewer> self() {
        return std::static_pointer_cast<SmallPhotoViewer>(shared_from_this());
    }
    static void showNotice(const std::string& message);
    static bool fileExistsAt(const std::string& path);
    void setSelectAllState(bool offersClear);
};
