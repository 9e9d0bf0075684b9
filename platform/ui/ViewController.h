#pragma once
// ui::ViewController: owns one screen's view, made lazily on first access of view() (loadView,
// then viewDidLoad), and hears appear and disappear as its view comes and goes.
//
// A controller that no container manages hears viewWillAppear/viewDidAppear when its view
// enters a window and viewWillDisappear/viewDidDisappear when it leaves; a navigation
// controller calls them for its screens itself. didReceiveMemoryWarning drops the view of a
// screen that is not on screen and calls viewDidUnload; the next view() builds it again.
// Create with ui::makeController<T>(...) (or std::make_shared). Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class NavigationController;

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;
    virtual std::string className() const { return "ViewController"; }

    ViewPtr view();
    bool isViewLoaded() const { return mView != nullptr; }
    void setView(const ViewPtr& v);

    // Makes the root view: a plain 320 x 460 view by default. Overrides call setView().
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewDidUnload() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void didReceiveMemoryWarning();
    // ---- rotation (orientations 1 to 4, ui/Device.h) ----
    // Whether the screen may turn to an interface orientation; portrait only by default. Asked
    // of the top screen when the device turns and whenever a screen comes to the top (a screen
    // may lay itself out here, as some do).
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) { return orientation == 1; }
    // Around a turn of the window, in this order: will rotate, the window takes its new size
    // (480 x 320 in landscape), will animate, did rotate (with the orientation it left).
    virtual void willRotateToInterfaceOrientation(int orientation, double duration) {}
    virtual void willAnimateRotationToInterfaceOrientation(int orientation, double duration) {}
    virtual void didRotateFromInterfaceOrientation(int fromOrientation) {}
    // The key window's orientation (1 when there is none).
    int interfaceOrientation() const;

    const std::string& title() const { return mTitle; }
    virtual void setTitle(const std::string& t) { mTitle = t; }

    // The stack this screen is on (nullptr when none).
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<ViewController> parentViewController() const { return mParent.lock(); }
    void setParentForToolkit(const std::shared_ptr<ViewController>& p) { mParent = p; }

    // ---- modal screens ----
    void presentModalViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    void dismissModalViewControllerAnimated(bool animated);
    std::shared_ptr<ViewController> modalViewController() const { return mModal; }
    std::shared_ptr<ViewController> presentingViewController() const { return mPresenting.lock(); }

    // ---- toolkit side ----
    // Appearance calls in order, with a guard against repeats.
    void beginAppearanceForToolkit(bool appearing, bool animated);
    void endAppearanceForToolkit(bool appearing, bool animated);
    bool isVisibleForToolkit() const { return mAppearState == 2; }
    static void sendMemoryWarningToAll();
    // Every controller alive (tests, memory warnings).
    static std::vector<std::shared_ptr<ViewController>> allControllers();

private:
    ViewPtr mView;
    std::string mTitle;
    std::weak_ptr<ViewController> mParent;
    std::shared_ptr<ViewController> mModal;
    std::weak_ptr<ViewController> mPresenting;
    int mAppearState = 0;  // 0 gone, 1 appearing, 2 shown, 3 disappearing
};

template <class T, class... Args>
std::shared_ptr<T> makeController(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace ui
