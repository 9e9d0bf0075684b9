#pragma once
// ui::TextView: several lines of text that scroll, editable or not, with the phone toolkit's
// delegate hooks. Like TextField, text arrives from the host through shouldChangeText (range in
// UTF-16 code units at the end of the text); "\n" is a line break here, not a return.
#include <memory>
#include <string>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

namespace ui {

class TextView;

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView& tv) { return true; }
    virtual void textViewDidBeginEditing(TextView& tv) {}
    virtual bool textViewShouldEndEditing(TextView& tv) { return true; }
    virtual void textViewDidEndEditing(TextView& tv) {}
    virtual bool textViewShouldChangeText(TextView& tv, TextRange range, const std::string& replacement) { return true; }
    virtual void textViewDidChange(TextView& tv) {}
};

inline constexpr const char* kTextViewTextDidChangeNotification = "TextViewTextDidChangeNotification";

class TextView : public ScrollView {
public:
    explicit TextView(Rect frame = Rect());
    static std::shared_ptr<TextView> create(Rect frame = Rect()) { return make<TextView>(frame); }
    std::string className() const override { return "TextView"; }

    const std::string& text() const { return mText; }
    void setText(const std::string& t);
    Font font = Font::system(12);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::Left;
    bool editable = true;
    // The label of the keyboard's return key, numbered as for a text field (0 "Return", 9
    // "Done"). Only the keyboard shows it: a return typed into a text view is still a line break
    // unless its delegate refuses the change.
    int returnKeyType = 0;
    std::weak_ptr<TextViewDelegate> textDelegate;
    void setTextDelegate(const std::shared_ptr<TextViewDelegate>& d) { textDelegate = d; delegate = d; }
    bool isEditing() const { return mEditing; }

    bool canBecomeFirstResponder() const override { return editable; }
    bool takesKeyboard() const override { return editable; }
    bool becomeFirstResponderHook() override;
    bool resignFirstResponderHook() override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void touchesEnded(const std::vector<Touch>& t) override;
    void layoutSubviews() override;
    void draw(gfx::Canvas& canvas, Rect rect) override;
    std::string textForDump() const override { return mText; }

private:
    void changed();
    std::string mText;
    bool mEditing = false;
};

}  // namespace ui
