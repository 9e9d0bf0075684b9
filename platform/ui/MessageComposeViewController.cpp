/*
 * Builds the composer's screen and turns its two buttons into one final outcome. Both send() and
 * cancel() log the recipients and body to DeviceActivity and then go through finish(), which
 * reports to the delegate once. mFinished is the latch they share: it is never set back, so a
 * composer serves a single message. The controller must be owned by a shared_ptr, because
 * loadView() and finish() call shared_from_this().
 */
#include "platform/ui/MessageComposeViewController.h"

#include "platform/foundation/DeviceActivity.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace ui {

// One list for the whole process, made on first use and shared by every composer.
std::vector<MessageComposeViewController::Message>& MessageComposeViewController::sentMessages() {
    static std::vector<Message> sent;
    return sent;
}

void MessageComposeViewController::loadView() {
    auto v = View::create(Rect(0, 0, kScreenWidth, kScreenHeight - kStatusBarHeight));
    v->setBackgroundColor(Color::rgb255(219, 226, 237));
    auto bar = View::create(Rect(0, 0, kScreenWidth, 44));
    bar->setBackgroundColor(Color::rgb255(110, 132, 162));
    v->addSubview(bar);
    auto title = Label::create(Rect(80, 0, 160, 44));
    title->setBackgroundColor(Color::clear());
    title->setTextColor(Color::whiteColor());
    title->setFont(Font::boldSystem(18));
    title->setTextAlignment(TextAlignment::Center);
    title->setText("新信息");
    bar->addSubview(title);
    // The buttons live in the view this controller owns, so a strong capture would form a cycle
    // and keep both alive.
    std::weak_ptr<MessageComposeViewController> weak =
        std::static_pointer_cast<MessageComposeViewController>(shared_from_this());
    auto cancelButton = Button::buttonWithType(ButtonType::RoundedRect);
    cancelButton->setFrame(Rect(5, 7, 60, 30));
    cancelButton->setTitle("取消", Normal);
    cancelButton->addAction([weak](Control&) { if (auto s = weak.lock()) s->cancel(); }, TouchUpInside);
    bar->addSubview(cancelButton);
    auto sendButton = Button::buttonWithType(ButtonType::RoundedRect);
    sendButton->setFrame(Rect(255, 7, 60, 30));
    sendButton->setTitle("发送", Normal);
    sendButton->addAction([weak](Control&) { if (auto s = weak.lock()) s->send(); }, TouchUpInside);
    bar->addSubview(sendButton);
    std::string to;
    // The separator goes in only once the text is non-empty: A and B give "A, B".
    for (auto& r : recipients) to += (to.empty() ? "" : ", ") + r;
    auto toLabel = Label::create(Rect(10, 50, 300, 30));
    toLabel->setText("收件人: " + to);
    toLabel->setBackgroundColor(Color::clear());
    v->addSubview(toLabel);
    auto bodyLabel = Label::create(Rect(10, 90, 300, 200));
    bodyLabel->setText(body);
    bodyLabel->setNumberOfLines(0);
    bodyLabel->setLineBreakMode(LineBreak::WordWrap);
    bodyLabel->setFont(Font::system(15));
    v->addSubview(bodyLabel);
    setView(v);
}

void MessageComposeViewController::finish(MessageComposeResult r) {
    if (mFinished) return;
    // Set before the delegate runs, so a send() or cancel() made from inside the callback does
    // nothing.
    mFinished = true;
    // The delegate may dismiss the composer and drop its last owner; this reference holds it until
    // the call returns.
    auto keep = shared_from_this();
    if (auto d = messageComposeDelegate.lock()) d->messageComposeDidFinish(*this, r);
}

void MessageComposeViewController::send() {
    // Checked here too, since the test in finish() comes too late to stop a second tap from adding
    // the message again.
    if (mFinished) return;
    sentMessages().push_back({recipients, body});
    core::DeviceActivity::shared().record(core::DeviceActivity::kMessages,
                                          {{"recipients", recipients}, {"body", body}, {"result", "sent"}});
    finish(MessageComposeResult::Sent);
}

void MessageComposeViewController::cancel() {
    if (mFinished) return;
    core::DeviceActivity::shared().record(core::DeviceActivity::kMessages,
                                          {{"recipients", recipients}, {"body", body}, {"result", "cancelled"}});
    finish(MessageComposeResult::Cancelled);
}

}  // namespace ui
