/*
 * Builds the small views that the settings pages have in common. A page calls these helpers from
 * viewDidLoad, once its base class has set up the layers, and from cellForRow, then adds its own
 * targets, delegates and accessories to what it gets back.
 */
#include "app/root/SettingsCells.h"

#include "app/base/TwoLayerViewController.h"

namespace settings_ui {

void setGreyTitle(TwoLayerViewController& page, const std::string& title) {
    page.setTitleLayerTitle(title);
    if (page.titleLayerTitleLabel) page.titleLayerTitleLabel->setTextColor(ui::Color::rgb255(92, 92, 92));
}

std::shared_ptr<ui::Button> makeBackButton(TwoLayerViewController& page) {
    // Without a title layer the height is taken as 44, which puts the button at y = (44 - 37) / 2
    // = 3.5. The button is then returned without a parent view.
    const double h = page.titleLayerView ? page.titleLayerView->frame().size.height : 44;
    auto back = ui::Button::create(ui::Rect(6, (h - 37) / 2, 50, 37));
    back->setBackgroundImageNamed("setting_back_normal.png", ui::Normal);
    back->setBackgroundImageNamed("setting_back_hover.png", ui::Highlighted);
    if (page.titleLayerView) page.titleLayerView->addSubview(back);
    return back;
}

std::shared_ptr<ui::TableViewCell> plainCell(const std::string& text) {
    auto cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default);
    cell->textLabel()->setText(text);
    cell->textLabel()->setTextColor(ui::Color::rgb255(91, 91, 91));
    cell->selectionStyle = ui::CellSelectionStyle::None;
    return cell;
}

std::shared_ptr<ui::Label> valueLabel(const std::string& text) {
    auto label = ui::Label::create(ui::Rect(0, 0, 100, 30));
    label->setTextAlignment(ui::TextAlignment::Right);
    label->setFont(ui::Font::system(14));
    label->setBackgroundColor(ui::Color::clear());
    label->setText(text);
    return label;
}

// Needs an existing content layer, as the pointer is not tested. The size is taken from the
// layer's bounds at the time of the call.
std::shared_ptr<ui::TableView> groupedTable(TwoLayerViewController& page) {
    auto table = ui::TableView::create(page.contentLayerView->bounds(), ui::TableViewStyle::Grouped);
    table->setBackgroundColor(ui::Color::clear());
    page.contentLayerView->addSubview(table);
    return table;
}

}  // namespace settings_ui
