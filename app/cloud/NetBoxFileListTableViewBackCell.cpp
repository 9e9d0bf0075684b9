/*
 * Builds a fixed, transparent table row with a white card, an arrow, a caption and a dotted rule.
 * Creation and filling are separate steps: initWithStyle returns a cell without these subviews,
 * and makeUI adds them.
 */
#include "app/cloud/NetBoxFileListTableViewBackCell.h"

#include "app/base/DottedLine.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

std::shared_ptr<NetBoxFileListTableViewBackCell> NetBoxFileListTableViewBackCell::initWithStyle(
    ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
    auto c = ui::make<NetBoxFileListTableViewBackCell>(style, reuseIdentifier);
    c->setBackgroundColor(ui::Color::clear());
    c->selectionStyle = ui::CellSelectionStyle::None;
    return c;
}

// Call once per cell, since each call adds another set of subviews. The arrow is centred on the
// 50-point card: 17.5 + 15 / 2 = 25.
void NetBoxFileListTableViewBackCell::makeUI() {
    auto content = contentView();
    content->setBackgroundColor(ui::Color::clear());
    mBackgroundView = ui::View::create(ui::Rect(8, 0, 304, 50));
    mBackgroundView->setBackgroundColor(ui::Color::whiteColor());
    content->addSubview(mBackgroundView);
    auto arrow = ui::ImageView::create(ui::Rect(16, 17.5, 22.5, 15));
    arrow->setImageNamed("goback_left.png");
    arrow->setBackgroundColor(ui::Color::clear());
    arrow->setUserInteractionEnabled(false);
    content->addSubview(arrow);
    auto label = ui::Label::create(ui::Rect(46, 12, 120, 25));
    label->setBackgroundColor(ui::Color::clear());
    label->setText("返回上一层");
    content->addSubview(label);
    // Starting at 49.5 and 1 high, the rule straddles the card's bottom edge.
    mSeparateLine = DottedLine::initWithFrame(ui::Rect(8, 49.5, 304, 1), 0);
    mSeparateLine->setBackgroundColor(ui::Color::clear());
    content->addSubview(mSeparateLine);
}
