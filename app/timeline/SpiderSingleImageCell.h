#pragma once
// SpiderSingleImageCell: the timeline row of a LAN task of one picture or one video: one card with
// the picture as large as the timeline fitted it, the other device's avatar and the direction
// badge. A tap opens the file's viewer, or offers it to another application.
#include <memory>
#include <string>

#include "app/timeline/TimeLineViewCell.h"

class SpiderSingleImageCell : public TimeLineViewCell {
public:
    SpiderSingleImageCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : TimeLineViewCell(style, std::move(reuseIdentifier)) {}
    static std::shared_ptr<SpiderSingleImageCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
        return ui::make<SpiderSingleImageCell>(style, reuseIdentifier);
    }
    std::string className() const override { return "SpiderSingleImageCell"; }

    void resetUI() override;
    void launchWithSpiderRecord(const SpiderRecordPtr& record) override;
    void onTap() override;
};
