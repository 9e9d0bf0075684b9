/*
 * Sets up a row that shows only a picture: didCreate makes the cell and its content view clear, so
 * that what lies behind them shows around the 306 by 9.5 point image.
 */
#include "app/viewers/LocalFileShadowCell.h"

#include "platform/ui/ImageView.h"

std::shared_ptr<LocalFileShadowCell> LocalFileShadowCell::initWithStyle(ui::TableViewCellStyle style,
                                                                        const std::string& reuseIdentifier) {
    return ui::make<LocalFileShadowCell>(style, reuseIdentifier);
}

void LocalFileShadowCell::didCreate() {
    ui::TableViewCell::didCreate();
    selectionStyle = ui::CellSelectionStyle::None;
    setBackgroundColor(ui::Color::clear());
    contentView()->setBackgroundColor(ui::Color::clear());
    _imageView = ui::ImageView::create({0, 0, 306, 9.5});
    _imageView->setImageNamed("local_content_shadow");
    contentView()->addSubview(_imageView);
}
