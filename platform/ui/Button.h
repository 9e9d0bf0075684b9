#pragma once
// ui::Button: a control with a title, a title colour, a picture and a background picture per
// state (normal, highlighted, selected, disabled, and their combinations), falling back to
// the normal state's value as the phone toolkit does. A custom button draws only what it was
// given; a rounded-rect button draws the white rounded box of the system look. Without a
// highlighted picture, a highlighted custom button's picture is drawn darkened.
#include <map>
#include <memory>
#include <string>

#include "platform/ui/Control.h"

namespace ui {

class Label;

enum class ButtonType { Custom, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

class Button : public Control {
public:
    explicit Button(Rect frame = Rect(), ButtonType type = ButtonType::Custom);
    ~Button() override;
    static std::shared_ptr<Button> buttonWithType(ButtonType type);
    static std::shared_ptr<Button> create(Rect frame = Rect()) { return make<Button>(frame); }
    std::string className() const override { return "Button"; }
    void didCreate() override;
    ButtonType buttonType() const { return mType; }

    void setTitle(const std::string& title, unsigned state);
    void setTitleColor(const Color& color, unsigned state);
    void setImage(PicturePtr image, unsigned state);
    void setBackgroundImage(PicturePtr image, unsigned state);
    // Shorthands: the named resource pictures.
    void setImageNamed(const std::string& name, unsigned state) { setImage(Picture::named(name), state); }
    void setBackgroundImageNamed(const std::string& name, unsigned state) { setBackgroundImage(Picture::named(name), state); }

    std::string titleForState(unsigned state) const;
    Color titleColorForState(unsigned state) const;
    PicturePtr imageForState(unsigned state) const;
    PicturePtr backgroundImageForState(unsigned state) const;
    std::string currentTitle() const { return titleForState(state()); }
    PicturePtr currentImage() const { return imageForState(state()); }
    PicturePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

    // Font, line-break mode and alignment of the title (the label itself is not in the tree).
    const std::shared_ptr<Label>& titleLabel() const { return mTitleLabel; }
    EdgeInsets contentEdgeInsets;
    EdgeInsets titleEdgeInsets;
    EdgeInsets imageEdgeInsets;
    bool adjustsImageWhenHighlighted = true;
    bool adjustsImageWhenDisabled = true;
    bool showsTouchWhenHighlighted = false;
    bool reversesTitleShadowWhenHighlighted = false;

    Size sizeThatFits(Size s) const override;
    void draw(gfx::Canvas& canvas, Rect rect) override;
    std::string textForDump() const override { return currentTitle(); }
    std::string pictureForDump() const override;

private:
    template <class V>
    static const V* lookup(const std::map<unsigned, V>& m, unsigned state);
    ButtonType mType;
    std::map<unsigned, std::string> mTitles;
    std::map<unsigned, Color> mTitleColors;
    std::map<unsigned, PicturePtr> mImages;
    std::map<unsigned, PicturePtr> mBackgrounds;
    std::shared_ptr<Label> mTitleLabel;
};

}  // namespace ui
