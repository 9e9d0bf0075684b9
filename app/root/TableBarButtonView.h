#pragma once
// TableBarButtonView: one row of the root container's side menu: an icon, a title, a hover
// background shown while the row's page is selected, and two separator lines at the bottom.
// A tap selects the page of the row's tag and closes the menu. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class TableBarButtonView : public ui::View {
public:
    explicit TableBarButtonView(ui::Rect frame = ui::Rect()) : ui::View(frame) {}
    static std::shared_ptr<TableBarButtonView> initWithFrame(ui::Rect frame) {
        return ui::make<TableBarButtonView>(frame);
    }
    std::string className() const override { return "TableBarButtonView"; }
    bool selectedForDump() const override { return mSelected; }

    void makeUI();
    void selected(bool selected);
    void click();

    std::shared_ptr<ui::ImageView> mIconImageView;
    std::shared_ptr<ui::Label> mTitleLabel;
    std::shared_ptr<ui::ImageView> mHoverBackgroundView;
    bool mSelected = false;
};
