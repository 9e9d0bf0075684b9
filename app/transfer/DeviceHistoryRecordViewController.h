#pragma once
// DeviceHistoryRecordViewController: every stored transfer task, newest first, one row per task
// (DeviceHistoryCell): the device's avatar, name and kind and a sentence saying what was
// exchanged. A tap opens the conversation with that device; in edit mode rows are checked and
// their task records deleted (the file records and any live task stay). The list is read once,
// when the view loads. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/base/TwoLayerViewController.h"
#include "lan/task/LwTaskInfo.h"
#include "platform/ui/TableView.h"

class DottedLine;
namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

inline constexpr const char* kHistoryCellTapNotification = "k_Message_HistoryCell_Tap";
inline constexpr const char* kHistoryModeChangeNotification = "k_Message_History_Modechange";

class classBool {
public:
    explicit classBool(bool s) : mStatus(s) {}
    static std::shared_ptr<classBool> initWith(bool s) { return std::make_shared<classBool>(s); }
    bool mStatus;
};

class DeviceHistoryCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "history_identifier";
    DeviceHistoryCell(ui::TableViewCellStyle style, const std::string& reuseIdentifier)
        : ui::TableViewCell(style, reuseIdentifier) {}
    ~DeviceHistoryCell() override;
    static std::shared_ptr<DeviceHistoryCell> create() {
        return ui::make<DeviceHistoryCell>(ui::TableViewCellStyle::Default, kReuseIdentifier);
    }
    std::string className() const override { return "DeviceHistoryCell"; }
    void didCreate() override;

    void resetUI();
    void adjustUILabel();
    void setCellSelect(bool selected);
    bool getIsSelected() const { return isSelected; }
    void enterEditingWithAnimation(bool animated);
    void exitEditingWithAnimation(bool animated);
    void onModeChange();
    void reSetProduct(ui::Rect frame);
    void selectAction();

    // The row's own sliding container.
    ui::ViewPtr rowContentView;
    std::shared_ptr<ui::Button> selectBtn;
    ui::ViewPtr listbackgroud;
    std::shared_ptr<ui::ImageView> imagehead;
    std::shared_ptr<ui::ImageView> bottomLineImg;
    std::shared_ptr<ui::ImageView> arrow;
    std::shared_ptr<ui::Label> name, product, message;
    bool isSelected = false;
    bool isEdit = false;
    int32_t tagValue = 0;
    std::shared_ptr<DottedLine> virtualLine;
};

class DeviceHistoryRecordViewController : public TwoLayerViewController,
                                          public ui::TableViewDataSource,
                                          public ui::TableViewDelegate,
                                          public KVAlertViewDelegate {
public:
    static constexpr int32_t kDeleteAlertTag = 888;
    // The view's tag when the device panel opened the screen (it then leaves towards the bottom).
    static constexpr int32_t kOpenedFromPanelTag = 24;
    static std::shared_ptr<DeviceHistoryRecordViewController> init() {
        return ui::makeController<DeviceHistoryRecordViewController>();
    }
    ~DeviceHistoryRecordViewController() override;
    std::string className() const override { return "DeviceHistoryRecordViewController"; }

    void viewDidLoad() override;
    // "%@的" for a name holding a Chinese ideograph (U+4E01 to U+9FFE), else "%@'s".
    static std::string possessive(const std::string& deviceName);
    static std::string messageFor(int32_t taskType, size_t fileCount);

    int numberOfRows(ui::TableView& tv, int section) override { return int(tableArray.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override { return 70; }
    std::optional<ui::IndexPath> willSelectRow(ui::TableView& tv, ui::IndexPath path) override;
    void didSelectRow(ui::TableView& tv, ui::IndexPath path) override;
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;

    void editPress();
    void exitPress();
    void selectButtonClick();
    void deleteBtnClick();
    void closeButtonClick();
    void didCellTag(int32_t row);
    void updateDelLabel();
    void updateSelectButton();
    void performSelectCell(int32_t row);
    int32_t checkedCount() const;

    std::shared_ptr<ui::TableView> mTableView;
    std::vector<std::shared_ptr<classBool>> selectArray;
    std::vector<LwTaskInfoPtr> tableArray;
    std::shared_ptr<ui::Button> mEditbtn, mExitBtn;
    ui::ViewPtr mbottomView;
    std::shared_ptr<ui::Button> closeBtn, delBtn, selectBtn;
    std::shared_ptr<ui::ImageView> shadowView;
    std::shared_ptr<ui::Label> delNumLabel;
    int32_t delNum = 0;
    bool isEditMode = false;

private:
    std::shared_ptr<DeviceHistoryRecordViewController> selfPtr() {
        return std::static_pointer_cast<DeviceHistoryRecordViewController>(shared_from_this());
    }
};
