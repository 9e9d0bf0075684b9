#pragma once
// ui::MessageComposeViewController: the platform's text-message composer, presented modally.
// It shows the recipients and the body with "取消" and "发送"; sending records the message in
// sentMessages() (nothing leaves the machine) and tells the delegate Sent, cancelling tells it
// Cancelled. As on the phone, the delegate dismisses the composer. The delegate is weak.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/ui/ViewController.h"

namespace ui {

class MessageComposeViewController;

enum class MessageComposeResult { Cancelled, Sent, Failed };

class MessageComposeDelegate {
public:
    virtual ~MessageComposeDelegate() = default;
    virtual void messageComposeDidFinish(MessageComposeViewController& composer, MessageComposeResult result) {}
};

class MessageComposeViewController : public ViewController {
public:
    std::string className() const override { return "MessageComposeViewController"; }
    // Whether this device sends text messages: the setting "device.can_send_text" ("1", "true"
    // or "yes"); a Linux machine has no text-message service, so the default is no.
    static bool canSendText() {
        const std::string v = core::Settings::instance().get("device.can_send_text", "0");
        return v == "1" || v == "true" || v == "yes";
    }

    std::vector<std::string> recipients;
    std::string body;
    std::weak_ptr<MessageComposeDelegate> messageComposeDelegate;

    void loadView() override;
    void send();
    void cancel();

    struct Message {
        std::vector<std::string> recipients;
        std::string body;
    };
    static std::vector<Message>& sentMessages();

private:
    void finish(MessageComposeResult r);
    bool mFinished = false;
};

}  // namespace ui
