/*
 * Builds a screen's view on demand, steps its appearance calls through a small state machine, and
 * slides modal screens over a window and off again. Presenting and dismissing both make a begin
 * pair of calls, a frame change and an end pair; when animated, the end pair waits for the
 * animation's completion. The presenter holds its modal screen strongly and the modal points back
 * weakly, so the two do not keep each other alive. A shared set of raw pointers, kept by
 * constructor and destructor, lets memory warnings reach live controllers.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <set>

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace ui {
namespace {
std::set<ViewController*>& registry() {
    static std::set<ViewController*> r;
    return r;
}
}  // namespace

ViewController::ViewController() { registry().insert(this); }

// The view can outlive its controller, since a superview holds it too, so its link back is cleared
// here.
ViewController::~ViewController() {
    registry().erase(this);
    if (mView) mView->mViewController.reset();
}

// mView is set before viewDidLoad runs, so an override may call view() there without loading
// twice. The second check covers a loadView override that set nothing.
ViewPtr ViewController::view() {
    if (!mView) {
        loadView();
        if (!mView) setView(View::create(Rect(0, 0, kScreenWidth, kScreenHeight - kStatusBarHeight)));
        viewDidLoad();
    }
    return mView;
}

void ViewController::setView(const ViewPtr& v) {
    if (mView && mView != v) mView->mViewController.reset();
    mView = v;
    // weak_from_this is empty until a shared_ptr owns the controller, so a view set inside a
    // constructor gets no link back.
    if (v) v->mViewController = weak_from_this();
}

void ViewController::loadView() {
    setView(View::create(Rect(0, 0, kScreenWidth, kScreenHeight - kStatusBarHeight)));
}

void ViewController::didReceiveMemoryWarning() {
    if (mView && !mView->window()) {
        mView->removeFromSuperview();
        mView->mViewController.reset();
        mView.reset();
        // Runs after mView is dropped: isViewLoaded() is already false in the hook, and calling
        // view() there would build the view again.
        viewDidUnload();
    }
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // A modal screen's parent is its presenter, so a screen presented from a navigation stack
    // finds that stack as well.
    for (auto p = mParent.lock(); p; p = p->mParent.lock())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    if (auto pres = mPresenting.lock()) (void)pres;
    return nullptr;
}

// The state changes before the hook runs, so a repeat from inside the hook returns at once.
// Appearing may cut off disappearing (3 to 1) and the reverse (1 to 3); the end call of the half
// that was cut off then finds another state and does nothing.
void ViewController::beginAppearanceForToolkit(bool appearing, bool animated) {
    if (appearing) {
        if (mAppearState == 1 || mAppearState == 2) return;
        mAppearState = 1;
        view();
        viewWillAppear(animated);
    } else {
        if (mAppearState == 0 || mAppearState == 3) return;
        mAppearState = 3;
        viewWillDisappear(animated);
    }
}

void ViewController::endAppearanceForToolkit(bool appearing, bool animated) {
    if (appearing) {
        if (mAppearState != 1) return;
        mAppearState = 2;
        viewDidAppear(animated);
    } else {
        if (mAppearState != 3) return;
        mAppearState = 0;
        viewDidDisappear(animated);
    }
}

void ViewController::sendMemoryWarningToAll() {
    // Works on strong copies, so a handler that releases or creates controllers neither frees one
    // still to be called nor disturbs the loop.
    std::vector<std::shared_ptr<ViewController>> all = allControllers();
    for (auto& vc : all) vc->didReceiveMemoryWarning();
}

std::vector<std::shared_ptr<ViewController>> ViewController::allControllers() {
    std::vector<std::shared_ptr<ViewController>> out;
    for (auto* vc : registry())
        if (auto sp = vc->weak_from_this().lock()) out.push_back(sp);
    return out;
}

int ViewController::interfaceOrientation() const {
    auto w = Application::shared().keyWindow();
    return w ? w->interfaceOrientation() : 1;
}

void ViewController::presentModalViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    if (!vc || mModal) return;
    auto window = Application::shared().keyWindow();
    if (!window) window = view()->window() ? std::static_pointer_cast<Window>(view()->window()->shared_from_this()) : nullptr;
    if (!window) return;
    mModal = vc;
    vc->mPresenting = weak_from_this();
    vc->setParentForToolkit(shared_from_this());
    auto self = shared_from_this();
    vc->view();
    // The screen that goes under the modal one disappears; the modal one appears.
    beginAppearanceForToolkit(false, animated);
    vc->beginAppearanceForToolkit(true, animated);
    ViewPtr v = vc->view();
    const double top = Application::shared().isStatusBarHidden() ? 0 : kStatusBarHeight;
    const Size screen = window->bounds().size;
    // With a 20 point status bar and a 320 x 480 window the target is (0, 20, 320, 460), and the
    // animated slide starts 480 lower, at y = 500.
    Rect target(0, top, screen.width, screen.height - top);
    window->addSubview(v);
    if (animated) {
        v->setFrame(target.offsetBy(0, screen.height));
        Animation::animate(0.3, [&] { v->setFrame(target); }, [self, vc, animated, window](bool) {
            self->endAppearanceForToolkit(false, animated);
            vc->endAppearanceForToolkit(true, animated);
            window->attemptRotationToDeviceOrientation();
        });
    } else {
        v->setFrame(target);
        endAppearanceForToolkit(false, animated);
        vc->endAppearanceForToolkit(true, animated);
        window->attemptRotationToDeviceOrientation();
    }
}

void ViewController::dismissModalViewControllerAnimated(bool animated) {
    // Asked of the modal screen itself, it is passed to the screen that presented it.
    if (!mModal) {
        if (auto p = mPresenting.lock()) p->dismissModalViewControllerAnimated(animated);
        return;
    }
    // The local pointer keeps the screen alive once mModal lets go of it until finish has run.
    auto vc = mModal;
    mModal.reset();
    auto self = shared_from_this();
    vc->beginAppearanceForToolkit(false, animated);
    beginAppearanceForToolkit(true, animated);
    ViewPtr v = vc->view();
    // The parent link is cut before viewDidDisappear, so in that hook the dismissed screen no
    // longer finds its presenter's navigation stack; in viewWillDisappear it still does.
    auto finish = [self, vc, v, animated] {
        v->removeFromSuperview();
        vc->mPresenting.reset();
        vc->setParentForToolkit(nullptr);
        vc->endAppearanceForToolkit(false, animated);
        self->endAppearanceForToolkit(true, animated);
        if (auto w = Application::shared().keyWindow()) w->attemptRotationToDeviceOrientation();
    };
    if (animated) {
        Rect f = v->frame();
        const double h = v->window() ? v->window()->bounds().height() : kScreenHeight;
        Animation::animate(0.3, [&] { v->setFrame(f.offsetBy(0, h)); }, [finish](bool) { finish(); });
    } else {
        finish();
    }
}

}  // namespace ui
