#pragma once
// TxtFieldBcakgrountView: the layered background placed behind a plain text field: a focus
// picture (shown only while selected), a normal picture, and a leading icon or caption. The owner
// sets the pictures and frames after makeUIWithIcon/makeUIWithLabel, and calls setSelected as the
// field in front gains or loses the focus. Main thread only.
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class TxtFieldBcakgrountView : public ui::View {
public:
    static std::shared_ptr<TxtFieldBcakgrountView> initWithFrame(ui::Rect frame);
    explicit TxtFieldBcakgrountView(ui::Rect frame = ui::Rect()) : ui::View(frame) {}
    std::string className() const override { return "TxtFieldBcakgrountView"; }

    void makeUIWithIcon();
    void makeUIWithLabel();
    void setSelected(bool selected);
    void setIsSelected(bool selected) { isSelected = selected; }

    std::shared_ptr<ui::ImageView> mHoverView;
    std::shared_ptr<ui::ImageView> mNormalView;
    std::shared_ptr<ui::ImageView> mIconView;
    std::shared_ptr<ui::Label> mLabelView;
    bool isSelected = false;

private:
    void makeBackgrounds();
};
