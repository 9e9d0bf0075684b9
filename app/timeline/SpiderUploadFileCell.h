#pragma once
// SpiderUploadFileCell: the timeline row of a LAN transfer task that does not hold exactly one file: a stack
// of cards with the first file's picture, the file count, the other device's avatar and the
// direction badge. A tap opens the photo viewer (all pictures), the movie list (all videos) or
// the file list.
#include <memory>
#include <string>

#include "app/timeline/TimeLineViewCell.h"

class SpiderUploadFileCell : public TimeLineViewCell {
public:
    SpiderUploadFileCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : TimeLineViewCell(style, std::move(reuseIdentifier)) {}
    static std::shared_ptr<SpiderUploadFileCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
        return ui::make<SpiderUploadFileCell>(style, reuseIdentifier);
    }
    std::string className() const override { return "SpiderUploadFileCell"; }

    void resetUI() override;
    void launchWithSpiderRecord(const SpiderRecordPtr& record) override;
    void onTap() override;
};
