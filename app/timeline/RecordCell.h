#pragma once
// RecordCell: the timeline row of a voice recording saved to the cloud: its file name on a small
// card. A tap opens the music viewer, else the mirror copy in another application, else a
// download.
#include <memory>
#include <string>

#include "app/timeline/TimeLineViewCell.h"

class RecordCell : public TimeLineViewCell {
public:
    RecordCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : TimeLineViewCell(style, std::move(reuseIdentifier)) {}
    static std::shared_ptr<RecordCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
        return ui::make<RecordCell>(style, reuseIdentifier);
    }
    std::string className() const override { return "RecordCell"; }

    void resetUI() override;
    void launchWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) override;
    void onTap() override;
};
