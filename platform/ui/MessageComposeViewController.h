#pragma once
// ui::MessageComposeViewController: the platform's text-message composer, presented modally.
// It shows the recipients and the body with "取消" and "发送"; sending records the message in
// sentMessages() (nothing leaves the machine) and tells the delegate Sent, cancelling tells it
// Cancelled. As on the phone, the delegate dismisses the composer. The delegate is weak.
#include <memory>
#include <string>
#include <vector>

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
    static bool canSendText() { return true; }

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
