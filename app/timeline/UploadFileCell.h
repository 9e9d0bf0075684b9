#pragma once
// UploadFileCell: the timeline row of a cloud net-disk batch that does not hold exactly one file (or whose first
// file is missing): a stack of cards with the first file's picture, the file count, the user's
// avatar. A tap opens the batch's photo viewer, movie list or file list.
#include <memory>
#include <string>

#include "app/timeline/TimeLineViewCell.h"

class UploadFileCell : public TimeLineViewCell {
public:
    UploadFileCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : TimeLineViewCell(style, std::move(reuseIdentifier)) {}
    static std::shared_ptr<UploadFileCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
        return ui::make<UploadFileCell>(style, reuseIdentifier);
    }
    std::string className() const override { return "UploadFileCell"; }

    void resetUI() override;
    void launchWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) override;
    void onTap() override;
};
