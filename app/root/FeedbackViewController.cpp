/*
 * Collects an opinion with an optional mail address and QQ number, checks them and sends them to
 * the cloud service. A tap on send closes the keyboard, runs inputProblem and either shows the
 * first problem or disables the button and commits. The answer comes back through FeedbackAnswer,
 * which moves it to the main thread before the page's commitFeedbackRet touches any view. That
 * method enables the button again, so one request is under way at a time.
 */
#include "app/root/FeedbackViewController.h"

#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/base/KVTextField.h"
#include "app/root/SettingsCells.h"
#include "cloud/protocol/CkFeedBox.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"

namespace {

// Hands the service's answer to the page on the main thread, if the page is still there: the
// request does not keep a page the user has left alive.
class FeedbackAnswer : public cloud::UserFeedbackListener {
public:
    explicit FeedbackAnswer(std::weak_ptr<FeedbackViewController> page) : mPage(std::move(page)) {}
    void commitFeedbackRet(int32_t code, const std::any& userData, uint32_t taskId) override {
        // The weak pointer is copied into the task, which therefore does not depend on this
        // listener still being alive when the main loop gets to it.
        auto page = mPage;
        core::RunLoop::main().post([page, code, userData, taskId] {
            if (auto p = page.lock()) p->commitFeedbackRet(code, userData, taskId);
        });
    }

private:
    std::weak_ptr<FeedbackViewController> mPage;
};

const ui::Color kInputGrey = ui::Color::rgb255(60, 60, 60).withAlpha(0.3);

}  // namespace

void FeedbackViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    configTitleLayer();
    configContentLayer();
}

void FeedbackViewController::viewDidUnload() {
    TwoLayerViewController::viewDidUnload();
    mTextView.reset();
    mQQField.reset();
    mMailField.reset();
    sendBtn.reset();
}

void FeedbackViewController::configTitleLayer() {
    auto self = selfPtr();
    settings_ui::setGreyTitle(*this, "意见反馈");
    settings_ui::makeBackButton(*this)->addTarget(self, &FeedbackViewController::onBackBtnClick, ui::TouchUpInside);
    sendBtn = ui::Button::create(ui::Rect(267, 3, 38, 38));
    sendBtn->setBackgroundImageNamed("save_normal.png", ui::Normal);
    sendBtn->setBackgroundImageNamed("save_hover.png", ui::Highlighted);
    sendBtn->addTarget(self, &FeedbackViewController::onSendBtnClick, ui::TouchUpInside);
    titleLayerView->addSubview(sendBtn);
}

// Builds one input row with its caption inside the field. The caller keeps the field and adds it
// to the scroll view.
std::shared_ptr<KVTextField> FeedbackViewController::makeField(double y, const std::string& placeholder,
                                                               const std::string& caption) {
    auto field = std::make_shared<KVTextField>(ui::Rect(0, y, 290, 30));
    field->setPlaceholder(placeholder);
    field->setDelegate(selfPtr());
    field->keyboardType = 1;    // ASCII capable
    field->returnKeyType = 4;   // "Next"
    field->contentVerticalAlignment = 1;
    field->font = ui::Font::system(14);
    field->textColor = kInputGrey;
    auto label = ui::Label::create();
    label->setFont(ui::Font::system(14));
    label->setTextColor(kInputGrey);
    label->setBackgroundColor(ui::Color::clear());
    label->setText(caption);
    // The caption is measured with ample width, and its frame then takes just the width it needs,
    // so typed text starts right behind it whatever the caption's length.
    const ui::Size fit = label->sizeThatFits(ui::Size{1000, 30});
    label->setFrame(ui::Rect(0, 0, fit.width, 30));
    field->setLeftView(label);
    field->leftViewMode = ui::ViewMode::Always;
    field->clearButtonMode = ui::ViewMode::WhileEditing;
    return field;
}

void FeedbackViewController::configContentLayer() {
    auto self = selfPtr();
    mScrollView = ui::ScrollView::create(ui::Rect(0, 0, 320, 416));
    mScrollView->setDelegate(self);
    contentLayerView->addSubview(mScrollView);

    // This button fills the page and is added first, so it lies beneath the inputs. Taps that miss
    // them land here and close the keyboard; adding it later would cover the fields.
    mBackGround = ui::Button::create(ui::Rect(0, 0, 320, 416));
    mBackGround->addTarget(self, &FeedbackViewController::CloseKeyboard, ui::TouchUpInside);
    mScrollView->addSubview(mBackGround);

    auto frame = ui::ImageView::create(ui::Rect(8, 8, 303, 224));
    frame->setImageNamed("setting_feedback_field.png");
    mScrollView->addSubview(frame);

    auto hint = ui::Label::create(ui::Rect(15, 18, 150, 20));
    hint->setFont(ui::Font::system(14));
    hint->setTextColor(kInputGrey);
    hint->setBackgroundColor(ui::Color::clear());
    hint->setText("请输入您的意见或建议");
    mScrollView->addSubview(hint);

    // The text view spans y 35 to 115, where the mail row begins. That row ends at 145 and the QQ
    // row runs from 150 to 180, all inside the frame image, which ends at 232. Moving one of them
    // means checking the others.
    mTextView = ui::TextView::create(ui::Rect(15, 35, 290, 80));
    mTextView->setBackgroundColor(ui::Color::clear());
    mTextView->font = ui::Font::boldSystem(16);
    mTextView->setTextDelegate(self);
    mTextView->setTag(0);
    mScrollView->addSubview(mTextView);

    mMailField = makeField(115, "请输入您的电子邮箱", "电子邮箱（可选）");
    mScrollView->addSubview(mMailField);
    mQQField = makeField(150, "请输入您的QQ号码", "你的QQ号（可选）");
    mScrollView->addSubview(mQQField);
}

void FeedbackViewController::onBackBtnClick() {
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

// Without an input being edited this returns early and leaves the scroll position alone. Since it
// is not known here which input has the focus, all three are asked to give it up.
void FeedbackViewController::CloseKeyboard() {
    const bool editing = (mTextView && mTextView->isEditing()) || (mQQField && mQQField->isEditing()) ||
                         (mMailField && mMailField->isEditing());
    if (!editing) return;
    if (mScrollView) mScrollView->setContentOffset(ui::Point{0, 0});
    if (mTextView) mTextView->resignFirstResponder();
    if (mQQField) mQQField->resignFirstResponder();
    if (mMailField) mMailField->resignFirstResponder();
}

// True means the text is acceptable, so callers negate it: 12345 gives true, 12a gives false.
// Empty text also gives true, as the loop finds nothing to object to.
bool FeedbackViewController::isQQTextIllegal() const {
    for (char c : mQQField->text())
        if (c < '0' || c > '9') return false;
    return true;
}

bool FeedbackViewController::isMailTextIllegal() const {
    const std::string& mail = mMailField->text();
    return mail.find(".com") != std::string::npos && mail.find('@') != std::string::npos;
}

void FeedbackViewController::clearTextField() {
    mTextView->setText("");
    mQQField->setText("");
    mMailField->setText("");
}

// Returns the message for the first problem in the order opinion, QQ, mail, or nothing when the
// input may be sent. A QQ text of abcde has five characters and passes unchecked, while 12345a has
// six and is refused.
std::optional<std::string> FeedbackViewController::inputProblem() const {
    // Blanks and tabs around the opinion do not count; line breaks do.
    const std::string& text = mTextView->text();
    // The position serves only to detect an opinion made of blanks. The text is not trimmed, so it
    // is sent as typed.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "输入项不能为空";
    // The QQ field is checked from six characters on (counted as characters, not bytes).
    if (ui::utf16Length(mQQField->text()) >= 6 && !isQQTextIllegal()) return "请输入正确的QQ号码";
    // The address is optional, so an empty one skips the check.
    if (!mMailField->text().empty() && !isMailTextIllegal()) return "请输入正确的email地址";
    return std::nullopt;
}

void FeedbackViewController::onSendBtnClick() {
    CloseKeyboard();
    if (auto problem = inputProblem()) {
        KVAlertView::initWithTitle("发送提示", *problem, {}, "确定", std::nullopt)->show();
        return;
    }
    // Disabled only after the input has passed, because a refused input brings no answer that
    // would enable the button again.
    sendBtn->setEnabled(false);
    // The listener gets a weak reference to the page, so leaving while the request runs lets the
    // page go and the answer is dropped.
    cloud::CkFeedBox::instance().commitFeedback(mTextView->text(), mQQField->text(), mMailField->text(), {},
                                                std::make_shared<FeedbackAnswer>(selfPtr()));
}

// Code 0 is success and empties the inputs. After a failure they keep their text, so the user can
// send again without retyping.
void FeedbackViewController::commitFeedbackRet(int32_t code, const std::any&, uint32_t) {
    if (code == 0) {
        KVAlertView::initWithTitle("提交反馈", "提交成功，谢谢分享", {}, "确定", std::nullopt)->show();
        clearTextField();
    } else {
        KVAlertView::initWithTitle("提交反馈", "提交失败，再试一次", {}, "确定", std::nullopt)->show();
    }
    if (sendBtn) sendBtn->setEnabled(true);
}

// Scrolls back to the top, where the three inputs lie, and returns true to let editing begin.
bool FeedbackViewController::textFieldShouldBeginEditing(ui::TextField&) {
    if (mScrollView) mScrollView->setContentOffset(ui::Point{0, 0});
    return true;
}

bool FeedbackViewController::textViewShouldBeginEditing(ui::TextView&) {
    if (mScrollView) mScrollView->setContentOffset(ui::Point{0, 0});
    return true;
}

// Return ends editing in this field; the focus is not passed on to another one.
bool FeedbackViewController::textFieldShouldReturn(ui::TextField& tf) {
    tf.resignFirstResponder();
    return true;
}
