#pragma once
// MemoCell: the timeline row of a text memo: the memo's text (at most five lines) on a note card.
// A memo cannot be selected and a tap opens nothing.
#include <memory>
#include <string>

#include "app/timeline/TimeLineViewCell.h"

class MemoCell : public TimeLineViewCell {
public:
    MemoCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : TimeLineViewCell(style, std::move(reuseIdentifier)) {}
    static std::shared_ptr<MemoCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
        return ui::make<MemoCell>(style, reuseIdentifier);
    }
    std::string className() const override { return "MemoCell"; }

    void resetUI() override;
    void launchWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) override;
    void onTap() override;
};
