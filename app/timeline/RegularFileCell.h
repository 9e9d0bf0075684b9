#pragma once
// RegularFileCell: the timeline row of one net-disk file that is neither picture nor video: its
// name on a small card. A tap opens its viewer, else the mirror copy in another application,
// else a download.
#include <memory>
#include <string>

#include "app/timeline/TimeLineViewCell.h"

class RegularFileCell : public TimeLineViewCell {
public:
    RegularFileCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : TimeLineViewCell(style, std::move(reuseIdentifier)) {}
    static std::shared_ptr<RegularFileCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
        return ui::make<RegularFileCell>(style, reuseIdentifier);
    }
    std::string className() const override { return "RegularFileCell"; }

    void resetUI() override;
    void launchWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) override;
    void onTap() override;
};
