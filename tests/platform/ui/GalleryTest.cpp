/*
 * Drives the toolkit's controls through a test window and checks what they draw, measure and
 * report. One test builds a full screen of controls, renders it at two scales, writes the images
 * to the binary directory and reads them back. The others send taps, drags and typed text through
 * the window, so that events take the route from window to view to delegate or action. Picture
 * lookups and the list of visible alerts are static state that outlives a test body, so tests
 * compare against a starting count or close what they opened.
 */
#include <gtest/gtest.h>

#include "UiFixture.h"

#include "TempHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

struct Gallery : kvtest::UiFixture {
    // Gives the rendered screen a known ground wherever the controls leave it uncovered.
    void prepareWindow() override { window->setBackgroundColor(Color::whiteColor()); }
};

// Two sections of two rows make four cells. The cells depend on the row alone, so both sections
// show the same pair and differ just in their headers.
struct ThreeRows : TableViewDataSource {
    int numberOfSections(TableView&) override { return 2; }
    int numberOfRows(TableView&, int) override { return 2; }
    std::string titleForHeader(TableView&, int s) override { return s == 0 ? "今天" : "Yesterday"; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& tv, IndexPath p) override {
        // A new cell is made at each call rather than taken from the table's reuse pool, so no
        // text or accessory can be left over from another row.
        auto c = TableViewCell::create(TableViewCellStyle::Subtitle, "c");
        c->textLabel()->setText(p.row == 0 ? "照片.jpg" : "notes.txt");
        c->detailTextLabel()->setText("1.2 MB");
        c->setAccessoryType(CellAccessory::DisclosureIndicator);
        return c;
    }
};

}  // namespace

TEST_F(Gallery, OneOfEveryControlRendersToPngAtBothScales) {
    auto root = View::create(Rect(0, 20, 320, 460));
    root->setBackgroundColor(Color::fromPattern(Picture::named("layer_bg.png")));
    window->addSubview(root);
    auto title = ImageView::create(Rect(0, 0, 320, 44));
    title->setImageNamed("layer_title.png");
    root->addSubview(title);
    auto label = Label::create(Rect(72.5, 10, 175, 24));
    label->setText("文件传输 Kalverno");
    label->setFont(Font::system(18));
    label->setTextAlignment(TextAlignment::Center);
    label->setBackgroundColor(Color::clear());
    label->setTextColor(Color::rgb255(79, 79, 79));
    root->addSubview(label);
    auto button = Button::create(Rect(10, 54, 129.5, 37.5));
    button->setBackgroundImageNamed("bomb_box_button_off", Normal);
    button->setTitle("确定", Normal);
    root->addSubview(button);
    auto rounded = Button::buttonWithType(ButtonType::RoundedRect);
    rounded->setFrame(Rect(150, 54, 90, 37));
    rounded->setTitle("Cancel", Normal);
    root->addSubview(rounded);
    // The frame gives a position and no size; the switch has to supply its own extent.
    auto sw = Switch::create(Rect(10, 100, 0, 0));
    sw->setOn(true);
    root->addSubview(sw);
    auto slider = Slider::create(Rect(120, 102, 190, 23));
    slider->setValue(0.4);
    root->addSubview(slider);
    auto progress = ProgressView::create();
    progress->setFrame(Rect(10, 138, 300, 9));
    progress->setProgress(0.62);
    root->addSubview(progress);
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorStyle::Gray);
    spinner->setCenter({290, 70});
    spinner->startAnimating();
    root->addSubview(spinner);
    auto field = TextField::create(Rect(10, 156, 300, 31));
    field->borderStyle = TextBorderStyle::RoundedRect;
    field->setPlaceholder("请输入昵称");
    root->addSubview(field);
    auto textView = TextView::create(Rect(10, 195, 300, 50));
    textView->setText("备忘录：多行文字会自动换行，English words wrap too.");
    root->addSubview(textView);
    auto rows = std::make_shared<ThreeRows>();
    auto table = TableView::create(Rect(0, 250, 320, 150), TableViewStyle::Plain);
    table->setDataSource(rows);
    root->addSubview(table);
    auto avatar = ImageView::create(Rect(10, 405, 40, 40));
    avatar->setImageNamed("head_default");
    root->addSubview(avatar);
    auto card = View::create(Rect(60, 405, 100, 40));
    card->setBackgroundColor(Color::rgb255(220, 70, 95));
    card->setCornerRadius(8);
    card->setTransform(AffineTransform::rotation(-M_PI / 30));
    root->addSubview(card);
    auto dashed = View::create(Rect(170, 420, 140, 1));
    dashed->setBackgroundColor(Color::clear());
    dashed->drawHook = [](gfx::Canvas& c, Rect r) {
        // Dashes of 8 points start every 14, leaving gaps of 6. At this width of 140 that makes
        // ten, the last from 126 to 134. The min cuts a dash that would run past the edge: at a
        // width of 145 the one starting at 140 would end at 145 and not at 148.
        for (double p = 0; p < r.width(); p += 14) c.strokeLine({p, 0}, {std::min(p + 8, r.width()), 0}, Color::black(), 1);
    };
    root->addSubview(dashed);

    // The layout stays in points while the surface grows: 320 by 480 points give 320 by 480 pixels
    // at scale 1 and 640 by 960 at scale 2.
    for (double scale : {1.0, 2.0}) {
        auto surface = Renderer::renderScreen(scale);
        EXPECT_EQ(surface->width(), int(320 * scale));
        EXPECT_EQ(surface->height(), int(480 * scale));
        // A blank or nearly flat image would still have the right size, so the number of colours
        // shows that something was really drawn.
        EXPECT_GT(surface->distinctColors(64), 32);
        const std::string path = std::string(KV_BINARY_DIR) + (scale == 1 ? "/gallery.png" : "/gallery@2x.png");
        ASSERT_TRUE(surface->writePng(path));
        auto pic = Picture::fromFile(path);
        ASSERT_TRUE(pic);
        // This counts pixels, not points, so the file with the @2x suffix must report 640 here.
        EXPECT_EQ(pic->pixelWidth(), int(320 * scale));
    }
    // A platform alert over everything.
    auto alert = AlertView::create("提示", "网络错误，请检查网络", {}, "取消", {"确定"});
    alert->show();
    auto withAlert = Renderer::renderScreen(1);
    EXPECT_TRUE(withAlert->writePng(std::string(KV_BINARY_DIR) + "/gallery-alert.png"));
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1u);
    // The last test expects exactly one visible alert, so this one is closed before the body ends,
    // and without animation so that no time has to pass.
    alert->dismissWithClickedButtonIndex(0, false);
}

TEST_F(Gallery, TextMeasuresChineseAndLatinAlike) {
    const Font f = Font::system(12);
    const double han = gfx::measureText("文件传输", f).width;
    EXPECT_NEAR(han, 48, 2);  // four full-width characters of 12 points
    const double latin = gfx::measureText("iPhone", f).width;
    // If each letter took a full 12 points, six would measure 72. The upper bound of 48, the width
    // of the four Chinese characters, proves that Latin letters are measured narrower.
    EXPECT_GT(latin, 20);
    EXPECT_LT(latin, 48);
    // Wrapping and a line limit.
    Size two = gfx::measureText("多行文字会自动换行多行文字会自动换行", f, 60, 2);
    // The text has 18 characters of about 12 points, some 216 in all, which needs four lines at a
    // width of 60. The limit of two therefore really cuts it, and the height must be that of two
    // single lines.
    Size one = gfx::measureText("多", f);
    EXPECT_LE(two.width, 60);
    EXPECT_NEAR(two.height, 2 * one.height, 2);
    // Middle truncation keeps the label's width.
    auto l = Label::create(Rect(0, 0, 60, 20));
    // Eleven characters are far wider than 60 points, so the truncation has work to do.
    l->setText("一个很长很长的设备名称");
    l->setLineBreakMode(LineBreak::TruncateMiddle);
    EXPECT_LE(l->textRectForBounds(l->bounds(), 1).width(), 60);
    l->setText("abc");
    l->sizeToFit();
    // No font was set on the label, so this also pins its default to the 17 point system font.
    EXPECT_NEAR(l->frame().width(), gfx::measureText("abc", Font::system(17)).width, 0.5);
}

TEST_F(Gallery, MissingPictureDrawsNothingAndIsLoggedOnce) {
    // The counter runs on across tests, so the check uses the difference. The name must not have
    // been looked up earlier in the process, because a repeated miss adds nothing.
    const int before = Picture::missingLoggedCount();
    EXPECT_EQ(Picture::named("no_such_picture.png"), nullptr);
    // With and without the suffix it counts as the same picture, which is why two failed lookups
    // add one to the count.
    EXPECT_EQ(Picture::named("no_such_picture"), nullptr);
    EXPECT_EQ(Picture::missingLoggedCount(), before + 1);
    auto iv = ImageView::create(Rect(0, 0, 10, 10));
    iv->setImageNamed("no_such_picture");
    window->addSubview(iv);
    // There is nothing to compare here: drawing a view whose picture is missing just has to get
    // through.
    Renderer::renderScreen(1);
    EXPECT_TRUE(Picture::named("layer_bg"));
    EXPECT_EQ(Picture::named("layer_bg"), Picture::named("layer_bg.png"));  // cached once
}

namespace {
struct Typing : TextFieldDelegate {
    size_t limit = 4;
    int returns = 0;
    bool textFieldShouldChangeCharacters(TextField& tf, TextRange r, const std::string& s) override {
        // Computes the length the text would have after the edit, in characters and not bytes, so
        // a Chinese character counts as one. With a limit of 4, adding "ab" to "名字" gives 2 - 0 +
        // 2 = 4 and passes; adding "c" then gives 5 and is refused.
        return utf8Length(tf.text()) - r.length + utf8Length(s) <= limit;
    }
    bool textFieldShouldReturn(TextField& tf) override {
        ++returns;
        // The delegate gives up the focus itself; the test relies on this when it expects the
        // field to have lost it after a newline.
        tf.resignFirstResponder();
        return true;
    }
};
}  // namespace

TEST_F(Gallery, TypedTextGoesThroughTheShouldChangePath) {
    auto field = TextField::create(Rect(10, 10, 200, 30));
    auto d = std::make_shared<Typing>();
    field->setDelegate(d);
    window->addSubview(field);
    window->sendText("ignored");  // no first responder yet
    EXPECT_EQ(field->text(), "");
    window->tap({20, 20});
    EXPECT_TRUE(field->isFirstResponder());
    window->sendText("名字");
    window->sendText("ab");
    window->sendText("c");  // over the limit of four characters
    EXPECT_EQ(field->text(), "名字ab");
    window->sendBackspace();
    EXPECT_EQ(field->text(), "名字a");
    // A newline arrives as the return key, so it is answered by textFieldShouldReturn.
    window->sendText("\n");
    EXPECT_EQ(d->returns, 1);
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(Gallery, TextFieldRectanglesFollowTheLeftView) {
    struct Inset : TextField {
        using TextField::TextField;
        Rect textRectForBounds(Rect b) const override {
            // Without a left view the text starts at 3; with one 20 points wide it starts at 20 +
            // 14 + 10 = 44. Taking x off the width keeps the right edge in place.
            double x = leftView() ? leftView()->frame().width() + 14 + 10 : 3;
            return Rect(x, 0, b.width() - x, b.height());
        }
    };
    auto f = make<Inset>(Rect(0, 0, 200, 30));
    EXPECT_EQ(f->textRectForBounds(f->bounds()).x(), 3);
    f->setLeftView(View::create(Rect(0, 0, 20, 20)));
    EXPECT_EQ(f->textRectForBounds(f->bounds()).x(), 44);
}

TEST_F(Gallery, SwitchSliderAndAlertButtons) {
    auto sw = Switch::create(Rect(10, 10, 0, 0));
    window->addSubview(sw);
    int changes = 0;
    sw->addAction([&](Control&) { ++changes; }, ValueChanged);
    // The switch was created with zero size at (10, 10), so this tap lands on it only because it
    // has sized itself.
    window->tap({30, 20});
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(changes, 1);
    auto slider = Slider::create(Rect(0, 100, 223, 23));
    window->addSubview(slider);
    // The drag covers 200 points, the slider's width of 223 less its height of 23, and must bring
    // it to its full value.
    window->drag({11, 111}, {211, 111}, 4, 0.1);
    EXPECT_NEAR(slider->value(), 1.0, 0.01);

    struct Answers : AlertViewDelegate {
        std::vector<int> got;
        void alertViewClickedButtonAtIndex(AlertView&, int i) override { got.push_back(i); }
    };
    auto answers = std::make_shared<Answers>();
    {
        // The local handle is gone at the closing brace, so the alert has to be kept alive by
        // being shown.
        auto alert = AlertView::create("", "message", answers, "取消", {"确定"});
        alert->show();
    }
    auto shown = AlertView::visibleAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->buttonTitleAtIndex(0), "取消");
    // The tag matches the button's index: 0 is the cancel title, and the first other title is 1,
    // the index the delegate must receive.
    auto ok = shown[0]->viewWithTag(1);
    ASSERT_TRUE(ok);
    // Converting to a null view yields window coordinates, which is what tap expects.
    Rect f = ok->convertRectTo(ok->bounds(), nullptr);
    // The test lets go of its own list before the tap; the rectangle is already worked out and no
    // longer needs it.
    shown.clear();
    window->tap(f.center());
    EXPECT_EQ(answers->got, std::vector<int>{1});
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}
