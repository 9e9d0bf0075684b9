#pragma once
// ui::TextField: one line of editable text with a placeholder, a border style or background
// picture, left and right views, and the phone toolkit's delegate hooks.
//
// Text reaches the field only as a keyboard would give it: the host types into the first
// responder; each insertion or deletion is offered to shouldChangeCharacters (range in UTF-16
// code units, as the phone's strings count, at the end of the text where the caret stays) and
// applied only when it answers true; "\n" asks shouldReturn instead. Backspace removes one whole
// character (an emoji outside the basic plane is a range of length 2). A secure field draws and
// dumps one "•" per character, never its text. Tapping the field makes it
// first responder (asking shouldBeginEditing); resigning asks shouldEndEditing. The rectangle
// methods are virtual so that a subclass can move text, placeholder and left view.
#include <memory>
#include <string>

#include "platform/ui/Control.h"

namespace ui {

class TextField;

// A range of text in UTF-16 code units (the phone's string length and ranges).
struct TextRange {
    size_t location = 0;
    size_t length = 0;
};

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField& tf) { return true; }
    virtual void textFieldDidBeginEditing(TextField& tf) {}
    virtual bool textFieldShouldEndEditing(TextField& tf) { return true; }
    virtual void textFieldDidEndEditing(TextField& tf) {}
    virtual bool textFieldShouldChangeCharacters(TextField& tf, TextRange range, const std::string& replacement) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField& tf) { return true; }
    virtual bool textFieldShouldReturn(TextField& tf) { return true; }
};

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class ViewMode { Never, WhileEditing, UnlessEditing, Always };

inline constexpr const char* kTextFieldTextDidChangeNotification = "TextFieldTextDidChangeNotification";

// Number of characters (code points) of UTF-8 text, and the byte offset of a character index.
size_t utf8Length(const std::string& s);
size_t utf8Offset(const std::string& s, size_t chars);
// Length of UTF-8 text in UTF-16 code units: a character outside the basic plane counts 2
// ("a😀中" is 4). Malformed bytes count one unit each.
size_t utf16Length(const std::string& s);
// The byte offset of a UTF-16 index; an index inside a surrogate pair goes back to the start of
// its character, one past the end gives the text's size.
size_t utf16Offset(const std::string& s, size_t units);
// s with range (UTF-16 units, clamped to the text) replaced: what a should-change answer sees.
std::string replacingUtf16Range(const std::string& s, TextRange range, const std::string& replacement);
// The range of the last character in UTF-16 units (what backspace offers); {0, 0} when empty.
TextRange lastCharacterRange(const std::string& s);

class TextField : public Control {
public:
    explicit TextField(Rect frame = Rect());
    static std::shared_ptr<TextField> create(Rect frame = Rect()) { return make<TextField>(frame); }
    std::string className() const override { return "TextField"; }

    const std::string& text() const { return mText; }
    // Sets the text directly (no delegate question), as code does.
    void setText(const std::string& t);
    const std::string& placeholder() const { return mPlaceholder; }
    void setPlaceholder(const std::string& p) { mPlaceholder = p; setNeedsDisplay(); }
    Font font = Font::system(17);
    Color textColor = Color::black();
    Color placeholderColor = Color::rgb255(179, 179, 179);
    TextAlignment textAlignment = TextAlignment::Left;
    TextBorderStyle borderStyle = TextBorderStyle::None;
    PicturePtr background;
    PicturePtr disabledBackground;
    bool secureTextEntry = false;
    ViewMode clearButtonMode = ViewMode::Never;
    bool clearsOnBeginEditing = false;
    int keyboardType = 0;
    int returnKeyType = 0;
    int autocapitalizationType = 0;
    int autocorrectionType = 0;
    int contentVerticalAlignment = 1;  // 0 top, 1 centre, 2 bottom

    std::weak_ptr<TextFieldDelegate> delegate;
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& d) { delegate = d; }

    ViewPtr leftView() const { return mLeftView; }
    void setLeftView(const ViewPtr& v);
    ViewMode leftViewMode = ViewMode::Never;
    ViewPtr rightView() const { return mRightView; }
    void setRightView(const ViewPtr& v);
    ViewMode rightViewMode = ViewMode::Never;

    bool isEditing() const { return mEditing; }

    virtual Rect borderRectForBounds(Rect b) const { return b; }
    virtual Rect textRectForBounds(Rect b) const;
    virtual Rect placeholderRectForBounds(Rect b) const;
    virtual Rect editingRectForBounds(Rect b) const;
    virtual Rect clearButtonRectForBounds(Rect b) const;
    virtual Rect leftViewRectForBounds(Rect b) const;
    virtual Rect rightViewRectForBounds(Rect b) const;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool takesKeyboard() const override { return true; }
    bool becomeFirstResponderHook() override;
    bool resignFirstResponderHook() override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;

    void layoutSubviews() override;
    void draw(gfx::Canvas& canvas, Rect rect) override;
    void touchesEnded(const std::vector<Touch>& t) override;
    // A secure field never shows its text in a dump, only its dots.
    std::string textForDump() const override { return mText.empty() ? mPlaceholder : displayText(); }

protected:
    bool showsView(ViewMode m) const;
    std::string displayText() const;
    void textChanged();

private:
    std::string mText;
    std::string mPlaceholder;
    ViewPtr mLeftView;
    ViewPtr mRightView;
    bool mEditing = false;
};

}  // namespace ui
