#pragma once
// Pieces the settings pages share: the grey title, the back button of the title layer, the plain
// row cell (made fresh for every request, no selection highlight) and the right-aligned value
// label used as a row's accessory. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

class TwoLayerViewController;

namespace settings_ui {

// Title text in RGB (92, 92, 92).
void setGreyTitle(TwoLayerViewController& page, const std::string& title);

// A 50 x 37 button at x 6, centred vertically in the title layer, with the back pictures.
std::shared_ptr<ui::Button> makeBackButton(TwoLayerViewController& page);

// The default-style cell with text colour RGB (91, 91, 91) and no selection highlight.
std::shared_ptr<ui::TableViewCell> plainCell(const std::string& text);

// A 100 x 30 right-aligned, transparent label of 14 points.
std::shared_ptr<ui::Label> valueLabel(const std::string& text);

// A grouped, transparent table filling the content layer.
std::shared_ptr<ui::TableView> groupedTable(TwoLayerViewController& page);

}  // namespace settings_ui
