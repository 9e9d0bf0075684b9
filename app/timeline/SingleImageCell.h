#pragma once
// SingleImageCell: the timeline row of a cloud batch of one picture or one video: one card with
// the picture as large as the timeline fitted it. A tap opens the photo viewer or the movie list.
#include <memory>
#include <string>

#include "app/timeline/TimeLineViewCell.h"

class SingleImageCell : public TimeLineViewCell {
public:
    SingleImageCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : TimeLineViewCell(style, std::move(reuseIdentifier)) {}
    static std::shared_ptr<SingleImageCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
        return ui::make<SingleImageCell>(style, reuseIdentifier);
    }
    std::string className() const override { return "SingleImageCell"; }

    void resetUI() override;
    void launchWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) override;
    void onTap() override;
};
