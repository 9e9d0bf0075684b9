#pragma once
// WebFavoCell: the timeline row of a web favourite: the page picture, title and address. A
// web favourite cannot be selected; a tap opens the address in the browser, only when it is http
// or https.
#include <memory>
#include <string>

#include "app/timeline/TimeLineViewCell.h"

class WebFavoCell : public TimeLineViewCell {
public:
    WebFavoCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : TimeLineViewCell(style, std::move(reuseIdentifier)) {}
    static std::shared_ptr<WebFavoCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
        return ui::make<WebFavoCell>(style, reuseIdentifier);
    }
    std::string className() const override { return "WebFavoCell"; }

    void resetUI() override;
    void launchWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) override;
    void onTap() override;

    std::shared_ptr<ui::Label> mUrlLabel;
};
