#pragma once
// ui::AlertView and ui::ActionSheet: the platform's own alert and action sheet, drawn as views
// on the key window above everything else (the application's own alert widget is built by the
// application on plain views).
//
// Button indexes: an alert numbers the cancel button 0 (when there is one), then the other
// buttons in order; an action sheet numbers the destructive button first, then the others, then
// cancel last. A press tells the delegate clickedButtonAtIndex, then willDismiss, removes the
// alert, then didDismiss. While shown, the alert lives as long as the window it is on; the delegate is weak.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class AlertView;
class ActionSheet;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView& alert, int index) {}
    virtual void alertViewWillDismiss(AlertView& alert, int index) {}
    virtual void alertViewDidDismiss(AlertView& alert, int index) {}
};

class AlertView : public View {
public:
    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
              std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles);
    static std::shared_ptr<AlertView> create(const std::string& title, const std::string& message,
                                             std::weak_ptr<AlertViewDelegate> delegate,
                                             const std::string& cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles = {}) {
        return make<AlertView>(title, message, std::move(delegate), cancelButtonTitle, std::move(otherButtonTitles));
    }
    std::string className() const override { return "AlertView"; }

    void show();
    void dismissWithClickedButtonIndex(int index, bool animated);
    bool isVisible() const { return mVisible; }
    int numberOfButtons() const { return int(mButtons.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return mCancelIndex; }
    const std::string& title() const { return mTitle; }
    const std::string& message() const { return mMessage; }
    std::weak_ptr<AlertViewDelegate> delegate;
    std::string textForDump() const override { return mTitle; }
    // Every alert on screen now (tests, hosts).
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

private:
    void build();
    std::string mTitle, mMessage;
    std::vector<std::string> mButtons;
    int mCancelIndex = -1;
    bool mVisible = false;
    // While shown, the window holds the backdrop and the backdrop holds this view; nothing here
    // holds back, so a window that goes takes what is shown on it along.
    std::weak_ptr<View> mBackdrop;
};

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) {}
    virtual void actionSheetDidDismiss(ActionSheet& sheet, int index) {}
};

class ActionSheet : public View {
public:
    ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate, std::string cancelButtonTitle,
                std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles);
    static std::shared_ptr<ActionSheet> create(const std::string& title, std::weak_ptr<ActionSheetDelegate> delegate,
                                               const std::string& cancel, const std::string& destructive = {},
                                               std::vector<std::string> others = {}) {
        return make<ActionSheet>(title, std::move(delegate), cancel, destructive, std::move(others));
    }
    std::string className() const override { return "ActionSheet"; }
    // Shown over the whole window the view is in (or the key window), sliding up from the bottom.
    void showInView(View* view);
    void showFromRect(Rect r, View* view, bool animated) { showInView(view); }
    void dismissWithClickedButtonIndex(int index, bool animated);
    int numberOfButtons() const { return int(mButtons.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return mCancelIndex; }
    int destructiveButtonIndex() const { return mDestructiveIndex; }
    bool isVisible() const { return mVisible; }
    std::weak_ptr<ActionSheetDelegate> delegate;
    std::string textForDump() const override { return mTitle; }

private:
    std::string mTitle;
    std::vector<std::string> mButtons;
    int mCancelIndex = -1;
    int mDestructiveIndex = -1;
    bool mVisible = false;
    // While shown, the window holds the backdrop and the backdrop holds this view; nothing here
    // holds back, so a window that goes takes what is shown on it along.
    std::weak_ptr<View> mBackdrop;
};

}  // namespace ui
