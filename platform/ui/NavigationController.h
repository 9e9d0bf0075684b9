#pragma once
// ui::NavigationController: the stack of screens. Its view holds the top screen's view under
// an optional 44-point bar (hidden by setNavigationBarHidden).
//
// Order of calls, as the phone toolkit makes them, when the stack is on screen:
//   push:  new screen's view is loaded; old viewWillDisappear; new viewWillAppear;
//          (slide of 0.3 s when animated) old viewDidDisappear; new viewDidAppear.
//   pop, popTo, popToRoot: the same with the leaving top and the screen that comes back.
// A screen is held by the stack while on it; the popped ones are returned. Pushing a screen
// that is already on the stack does nothing. Main thread only.
#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

namespace ui {

class Label;

class NavigationController : public ViewController {
public:
    explicit NavigationController(const std::shared_ptr<ViewController>& root = nullptr);
    std::string className() const override { return "NavigationController"; }
    static constexpr double kPushDuration = 0.3;
    static constexpr double kBarHeight = 44;

    void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& vc,
                                                                      bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& vcs, bool animated = false);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return mStack; }
    std::shared_ptr<ViewController> topViewController() const { return mStack.empty() ? nullptr : mStack.back(); }
    // The modal screen of the top screen when there is one, else the top screen.
    std::shared_ptr<ViewController> visibleViewController() const;

    bool isNavigationBarHidden() const { return mBarHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    ViewPtr navigationBar() const { return mBar; }

    // Fits the top screen's view to the stack's view again (after the window turned).
    void layoutForToolkit();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    Rect contentFrame() const;
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool animated, bool forward);
    void updateBar();
    bool onScreen() const;

    std::vector<std::shared_ptr<ViewController>> mStack;
    bool mBarHidden = false;
    ViewPtr mBar;
    std::shared_ptr<Label> mBarTitle;
    ViewPtr mBackButton;
};

}  // namespace ui
