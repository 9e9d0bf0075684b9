/*
 * Checks text entry from string measurement up to the on-screen keyboard. The plain tests call the
 * measuring and frame-reading helpers directly. The fixture tests put a field or text view in the
 * window, make it first responder and then type through the window, which hands the text to that
 * responder. A field asks its delegate before it changes, and the delegate here measures the
 * proposed result with the same UTF-16 helpers. Keyboard changes are watched both on the window
 * and through notifications.
 */
#include <gtest/gtest.h>

#include "UiFixture.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

using UiFixture = kvtest::UiFixture;

// Remembers every range and replacement it is offered; refuses a text that would pass a limit,
// measured as the phone measures strings.
struct LimitDelegate : TextFieldDelegate {
    // Counted in UTF-16 units. A result exactly as long as the limit is still accepted.
    size_t limit = 100;
    // Filled before the verdict, so refused edits are recorded too.
    std::vector<std::pair<TextRange, std::string>> offered;
    bool textFieldShouldChangeCharacters(TextField& tf, TextRange r, const std::string& s) override {
        offered.push_back({r, s});
        // The field still holds its old text while it asks, so the result has to be worked out
        // here.
        const std::string after = replacingUtf16Range(tf.text(), r, s);
        // The first comparison lets an edit through when it doesn't lengthen the text, so a text
        // already past the limit can still be shortened.
        return utf16Length(after) <= utf16Length(tf.text()) || utf16Length(after) <= limit;
    }
};

// Keeps keyboard notifications in the order they arrive, each with its end frame, or an empty
// optional if none could be read.
struct KeyboardLog {
    std::vector<std::pair<std::string, std::optional<Rect>>> events;
    core::NotificationCenter::ObserverId show, hide;
    KeyboardLog() {
        auto& nc = core::NotificationCenter::defaultCenter();
        show = nc.addObserver(kKeyboardWillShowNotification, [this](const core::Notification& n) {
            events.push_back({"show", keyboardEndFrame(n.userInfo)});
        });
        hide = nc.addObserver(kKeyboardWillHideNotification, [this](const core::Notification& n) {
            events.push_back({"hide", keyboardEndFrame(n.userInfo)});
        });
    }
    // Both callbacks hold this object's address and the default center outlives it. Left
    // registered, they would write into a destroyed vector.
    ~KeyboardLog() {
        core::NotificationCenter::defaultCenter().removeObserver(show);
        core::NotificationCenter::defaultCenter().removeObserver(hide);
    }
};

}  // namespace

TEST(TextUnits, LengthsAndOffsetsCountUtf16CodeUnits) {
    struct Case {
        std::string text;
        size_t units;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"中文名", 3},         // basic plane: one unit each
        {"😀", 2},            // outside it: a surrogate pair
        {"a😀中", 4},
        {"👍🏻", 4},           // two code points, each a pair
        {"é", 1},
        {"\xff", 1},          // a stray byte counts as one unit
    };
    for (auto& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << c.text;

    // The characters take 1, 4 and 3 bytes but 1, 2 and 1 units, so units 0, 1, 3 and 4 sit at
    // bytes 0, 1, 5 and 8.
    const std::string s = "a😀中";
    EXPECT_EQ(utf16Offset(s, 0), 0u);
    EXPECT_EQ(utf16Offset(s, 1), 1u);
    EXPECT_EQ(utf16Offset(s, 2), 1u);  // inside the pair: back to its start
    EXPECT_EQ(utf16Offset(s, 3), 5u);
    EXPECT_EQ(utf16Offset(s, 4), 8u);
    // Past the end, the offset stops at the byte length.
    EXPECT_EQ(utf16Offset(s, 9), 8u);
    EXPECT_EQ(replacingUtf16Range(s, {1, 2}, "b"), "ab中");
    // Only one unit is left after unit 3, so a length of 5 is cut at the end of the text.
    EXPECT_EQ(replacingUtf16Range(s, {3, 5}, ""), "a😀");
    EXPECT_EQ(lastCharacterRange(s).location, 3u);
    EXPECT_EQ(lastCharacterRange("a😀").location, 1u);
    EXPECT_EQ(lastCharacterRange("a😀").length, 2u);
}

TEST_F(UiFixture, TypingOffersUtf16RangesAndALimitRefusesWholePastes) {
    auto field = TextField::create(Rect(10, 40, 200, 30));
    window->addSubview(field);
    auto d = std::make_shared<LimitDelegate>();
    d->limit = 12;
    field->setDelegate(d);
    ASSERT_TRUE(field->becomeFirstResponder());
    window->sendText("中文");
    window->sendText("😀");
    EXPECT_EQ(field->text(), "中文😀");
    ASSERT_EQ(d->offered.size(), 2u);
    // An insertion is a range of length 0 at the caret, here behind the two units already typed.
    EXPECT_EQ(d->offered[1].first.location, 2u);
    EXPECT_EQ(d->offered[1].first.length, 0u);
    // 4 units so far: a paste of 9 would make 13 and is refused whole; 8 fits exactly.
    window->sendText("123456789");
    EXPECT_EQ(field->text(), "中文😀");
    window->sendText("12345678");
    EXPECT_EQ(utf16Length(field->text()), 12u);
    window->sendText("x");
    EXPECT_EQ(utf16Length(field->text()), 12u);
    // Backspace over an emoji offers its two units and removes it whole.
    field->setText("ab😀");
    // Cleared after setText, so the count below covers the backspace alone.
    d->offered.clear();
    window->sendBackspace();
    EXPECT_EQ(field->text(), "ab");
    ASSERT_EQ(d->offered.size(), 1u);
    EXPECT_EQ(d->offered[0].first.location, 2u);
    EXPECT_EQ(d->offered[0].first.length, 2u);
    // Deleting is allowed even past the limit.
    field->setText("1234567890abcd");
    // From 14 units to 13 with a limit of 12: accepted because the text gets no longer.
    window->sendBackspace();
    EXPECT_EQ(field->text(), "1234567890abc");
}

TEST_F(UiFixture, TextViewDeletesWholeCharacters) {
    auto tv = TextView::create(Rect(0, 40, 320, 100));
    window->addSubview(tv);
    ASSERT_TRUE(tv->becomeFirstResponder());
    window->sendText("备忘😀");
    // The emoji is four bytes and two units; removing just one of either would leave a broken
    // character.
    window->sendBackspace();
    EXPECT_EQ(tv->text(), "备忘");
}

TEST_F(UiFixture, KeyboardComesWithTheTextResponderAndCarriesItsEndFrame) {
    KeyboardLog log;
    auto a = TextField::create(Rect(10, 40, 200, 30));
    auto b = TextField::create(Rect(10, 80, 200, 30));
    window->addSubview(a);
    window->addSubview(b);
    EXPECT_FALSE(window->isKeyboardVisible());
    ASSERT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(window->isKeyboardVisible());
    EXPECT_EQ(window->keyboardFrame(), Rect(0, 264, 320, 216));
    ASSERT_TRUE(b->becomeFirstResponder());  // from one field to another: shown again
    ASSERT_TRUE(b->resignFirstResponder());
    EXPECT_FALSE(window->isKeyboardVisible());
    EXPECT_TRUE(window->keyboardFrame().isEmpty());
    // Two shows and one hide: moving from one field to the other posts no hide in between.
    ASSERT_EQ(log.events.size(), 3u);
    EXPECT_EQ(log.events[0].first, "show");
    ASSERT_TRUE(log.events[0].second);
    EXPECT_EQ(*log.events[0].second, Rect(0, 264, 320, 216));
    EXPECT_EQ(log.events[1].first, "show");
    EXPECT_EQ(log.events[2].first, "hide");
    ASSERT_TRUE(log.events[2].second);
    // The shown keyboard ended at 264 + 216 = 480, so the hidden one starts right where its bottom
    // edge was.
    EXPECT_EQ(log.events[2].second->y(), 480);

    // The keyboard's area takes touches: a button under it is not hit.
    ASSERT_TRUE(a->becomeFirstResponder());
    auto under = View::create(Rect(0, 300, 320, 100));
    window->addSubview(under);
    EXPECT_EQ(window->hitTest({100, 350}), nullptr);
    // Above the keyboard's top edge at 264 and right of both fields, so the window itself answers.
    EXPECT_EQ(window->hitTest({300, 200}), window);

    // A responder that leaves the window takes the keyboard with it, heard once the tree is whole.
    log.events.clear();
    a->removeFromSuperview();
    EXPECT_FALSE(window->isKeyboardVisible());
    // The keyboard already counts as hidden before this; the notification is looked for only after
    // the loop has drained.
    core::RunLoop::main().runUntilIdle();
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].first, "hide");
    EXPECT_EQ(window->hitTest({100, 350}), under);
}

TEST(KeyboardFrame, MissingOrMalformedEndFrameIsNone) {
    EXPECT_FALSE(keyboardEndFrame(nullptr));
    EXPECT_FALSE(keyboardEndFrame(core::Value::object()));
    // Three numbers, or four entries with a string among them, give no frame at all, not a partly
    // filled one.
    EXPECT_FALSE(keyboardEndFrame({{kKeyboardFrameEndUserInfoKey, {1, 2, 3}}}));
    EXPECT_FALSE(keyboardEndFrame({{kKeyboardFrameEndUserInfoKey, {1, 2, 3, "x"}}}));
    EXPECT_EQ(*keyboardEndFrame({{kKeyboardFrameEndUserInfoKey, {0, 264, 320, 216}}}), Rect(0, 264, 320, 216));
}

TEST_F(UiFixture, SecureFieldsDumpDotsNeverTheirText) {
    auto f = TextField::create(Rect(10, 40, 200, 30));
    f->secureTextEntry = true;
    f->setPlaceholder("密码");
    window->addSubview(f);
    // An empty secure field shows its placeholder readable, since that is no secret.
    EXPECT_EQ(f->dump()["text"], "密码");
    f->setText("pa中😀");
    // One dot for each character: four here, although the text measures five UTF-16 units.
    EXPECT_EQ(f->dump()["text"], "••••");
    // Searches the whole window's dump as a string, so the text can't turn up under some other key
    // either.
    EXPECT_EQ(window->dump().dump().find("pa"), std::string::npos);
}
