#pragma once
// NetBoxFileListTableViewMoreInfoCell: the load-more row at the end of a paged cloud list. One of
// the three text states builds the row the first time; later calls change only the text. The
// spinner runs while the next page is fetched (isWaiting).
#include <memory>
#include <string>

#include "platform/ui/TableView.h"

namespace ui {
class ActivityIndicatorView;
class Label;
}  // namespace ui

class NetBoxFileListTableViewMoreInfoCell : public ui::TableViewCell {
public:
    static constexpr const char* kLoadingText = "正在加载中...";
    static constexpr const char* kNoMoreText = "没有更多可加载了";
    static constexpr const char* kFailedText = "加载失败，请稍后再试";

    static std::shared_ptr<NetBoxFileListTableViewMoreInfoCell> initWithStyle(ui::TableViewCellStyle style,
                                                                              const std::string& reuseIdentifier);
    NetBoxFileListTableViewMoreInfoCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : ui::TableViewCell(style, std::move(reuseIdentifier)) {}
    ~NetBoxFileListTableViewMoreInfoCell() override;
    std::string className() const override { return "NetBoxFileListTableViewMoreInfoCell"; }

    void makeNormalUI();
    void makeNomoreUI();
    void makeBadKVUI();
    void beginWait();
    void endWait();
    bool getIsWaiting() const { return isWaiting; }

    std::shared_ptr<ui::ActivityIndicatorView> mActivityIndicatorView;
    ui::Size mScrollViewSize;
    bool isWaiting = false;
    std::shared_ptr<ui::Label> mLabel;

private:
    void build(bool withBottomLine);
};
