#pragma once
// NetBoxFileListTableViewCell: the base row of the net-box list: a white card, a selection button
// seen only in the editing layout (content area moved to x 46, 266 wide), the content area of the
// subclasses and a dotted separator. The row knows its layout only from the content area's width.
// Selection changes go to a weakly held delegate. Main thread only.
#include <memory>
#include <string>

#include "cloud/protocol/model/CkFile.h"
#include "cloud/protocol/task/CkToken.h"
#include "platform/ui/TableView.h"

class DottedLine;
namespace ui {
class Button;
class ImageView;
}  // namespace ui

class TableViewCellSelectedStateChangeDelegate {
public:
    virtual ~TableViewCellSelectedStateChangeDelegate() = default;
    virtual void TableViewCellChangeSelectState(bool selected, const std::shared_ptr<cloud::CkFile>& file) = 0;
};

class NetBoxFileListTableViewCell : public ui::TableViewCell, public cloud::ICkIconListenner {
public:
    NetBoxFileListTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : ui::TableViewCell(style, std::move(reuseIdentifier)) {}
    ~NetBoxFileListTableViewCell() override;
    std::string className() const override { return "NetBoxFileListTableViewCell"; }
    void didCreate() override;

    virtual void makeUI();
    virtual void setState(bool editing, bool selected);
    void stateChange();
    bool isEditingLayout() const;
    virtual void downloadThumbImage();
    void onThumbCompleted(const std::shared_ptr<cloud::CkToken>& token, int32_t errCode) override;
    void cancelDownloadThumbImage();

    void touchesBegan(const std::vector<ui::Touch>& t) override;
    void touchesMoved(const std::vector<ui::Touch>& t) override;
    void touchesEnded(const std::vector<ui::Touch>& t) override;

    void setMFile(const std::shared_ptr<cloud::CkFile>& f) { mFile = f; }
    void setMTableViewCellSelectedStateChangeDelegate(const std::weak_ptr<TableViewCellSelectedStateChangeDelegate>& d) {
        mTableViewCellSelectedStateChangeDelegate = d;
    }

    ui::ViewPtr mSelectView;
    std::shared_ptr<ui::Button> mSelectBtn;
    std::shared_ptr<cloud::CkFile> mFile;
    std::shared_ptr<cloud::CkToken> mToken;
    std::shared_ptr<ui::ImageView> mShadowView;
    std::shared_ptr<DottedLine> mSeparateLine;
    ui::ViewPtr mFileView;
    std::weak_ptr<TableViewCellSelectedStateChangeDelegate> mTableViewCellSelectedStateChangeDelegate;
};
