#pragma once
// KVAlertView: the application's own modal alert. show() lays a full-screen backdrop over the
// application window (nothing behind it can be touched) with a box holding a title, a message
// of at most two lines and up to two buttons: confirm on the right (reported as 10) and cancel
// on the left (11). A press is told to the delegate first, then the backdrop fades to 0.1 in
// 0.5 s and the alert is gone 0.5 s after the press. An alert answers one press at most.
//
// Ownership: show() puts the alert among the alerts on screen (visibleAlerts()), which keep it
// until hidden(), so the creator may drop its reference at once; the delegate is held weakly (an alert never keeps its delegate alive).
// Callers that show several alerts tell them apart by tag(). Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class KVAlertView;

class KVAlertViewDelegate {
public:
    virtual ~KVAlertViewDelegate() = default;
    // "KVAlertView:clickedButtonAtIndex:": 10 confirm, 11 cancel.
    virtual void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {}
};

class KVAlertView : public ui::View {
public:
    static constexpr int32_t kConfirmIndex = 10;
    static constexpr int32_t kCancelIndex = 11;
    static constexpr double kFadeSeconds = 0.5;

    // Stores the five values; builds nothing yet. confirmTitle is the one "other" button.
    static std::shared_ptr<KVAlertView> initWithTitle(const std::optional<std::string>& title,
                                                      const std::optional<std::string>& message,
                                                      const std::weak_ptr<KVAlertViewDelegate>& delegate,
                                                      const std::optional<std::string>& cancelTitle,
                                                      const std::optional<std::string>& confirmTitle);
    std::string className() const override { return "KVAlertView"; }

    void show();
    void promptViewSelect(ui::View& sender);
    void hidden();
    bool isShowing() const;
    // The alerts shown and not yet hidden, earliest first.
    static std::vector<std::shared_ptr<KVAlertView>> visibleAlerts();
    // Hides every alert (the window they were on is going).
    static void hideAll();

    std::weak_ptr<KVAlertViewDelegate> mDelegate;
    std::optional<std::string> mTitle;
    std::optional<std::string> mCancelTitle;
    std::optional<std::string> mConfirmTitle;
    std::optional<std::string> mMsg;
    std::shared_ptr<ui::ImageView> backgroudView;
    std::shared_ptr<ui::ImageView> promptImageView;

    ~KVAlertView() override;

private:
    std::shared_ptr<ui::Button> makeButton(double x, const std::string& background, const std::optional<std::string>& title,
                                           int tag);
    bool mAnswered = false;
};
