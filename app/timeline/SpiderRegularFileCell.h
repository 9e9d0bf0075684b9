#pragma once
// SpiderRegularFileCell: the timeline row of a LAN task of one file that is neither picture nor
// video: its name, the other device's avatar and the direction badge. A tap opens its viewer or
// offers it to another application.
#include <memory>
#include <string>

#include "app/timeline/TimeLineViewCell.h"

class SpiderRegularFileCell : public TimeLineViewCell {
public:
    SpiderRegularFileCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : TimeLineViewCell(style, std::move(reuseIdentifier)) {}
    static std::shared_ptr<SpiderRegularFileCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
        return ui::make<SpiderRegularFileCell>(style, reuseIdentifier);
    }
    std::string className() const override { return "SpiderRegularFileCell"; }

    void resetUI() override;
    void launchWithSpiderRecord(const SpiderRecordPtr& record) override;
    void onTap() override;
};
