#pragma once
// KVTextField: a text field with a background picture under everything else and adjustable
// insets for its text, placeholder and left view (all in points): without a left view the text
// starts at editAreaLeft and the placeholder at placeHolderLeft; with one, the left view sits at
// x = leftViewLeft and text and placeholder start its width plus a gap after it. Main thread only.
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"

class KVTextField : public ui::TextField {
public:
    static std::shared_ptr<KVTextField> initWithFrame(ui::Rect frame, gfx::PicturePtr bkgImage);
    explicit KVTextField(ui::Rect frame = ui::Rect()) : ui::TextField(frame) {}
    std::string className() const override { return "KVTextField"; }

    ui::Rect leftViewRectForBounds(ui::Rect bounds) const override;
    ui::Rect rightViewRectForBounds(ui::Rect bounds) const override;
    ui::Rect editingRectForBounds(ui::Rect bounds) const override;
    ui::Rect textRectForBounds(ui::Rect bounds) const override;
    ui::Rect placeholderRectForBounds(ui::Rect bounds) const override;

    const std::shared_ptr<ui::ImageView>& bkgImageView() const { return mBkgImageView; }
    int placeHolderLeft = 3;
    int placeHolderDisWithLeftView = 10;
    int editAreaLeft = 3;
    int editAreaDisWidthLeftView = 10;
    int editAreaDisWidthRightView = 10;
    int leftViewLeft = 14;

private:
    ui::Rect areaFor(ui::Rect bounds) const;
    std::shared_ptr<ui::ImageView> mBkgImageView;
};
