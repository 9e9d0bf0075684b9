#pragma once
// TwoLayerViewController: the base of nearly every screen: on a 320 x 460 root view, a title
// layer (320 x 44 by default) with a centred title label over a content layer (320 x 416).
//
// Subclasses call the base loadView and viewDidLoad first, then add their controls to
// titleLayerView and contentLayerView and set their title in their own viewDidLoad. Three hooks
// change the look (addViewBackground, addTitleBackground, addContentViewBackground); a subclass
// may change contentLayerViewSize in its loadView, after the base's, to get a shorter or longer
// content layer. showActivity/hideActivity run a grey spinner in the middle of the content area;
// isLoading says whether a wait is in progress. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"

namespace ui {
class ActivityIndicatorView;
class ImageView;
class Label;
}  // namespace ui

class TwoLayerViewController : public ui::ViewController {
public:
    TwoLayerViewController();
    std::string className() const override { return "TwoLayerViewController"; }

    void setTitleLayerTitle(const std::string& title);
    void loadView() override;
    virtual void addTitleBackground();
    virtual void addContentViewBackground() {}
    virtual void addViewBackground();
    void viewDidLoad() override;
    virtual void showActivity();
    virtual void hideActivity();
    void didReceiveMemoryWarning() override;
    void viewDidUnload() override;

    ui::ViewPtr titleLayerView;
    std::shared_ptr<ui::ImageView> titleLayerViewBkg;
    std::shared_ptr<ui::ImageView> contentLayerViewBkg;
    ui::ViewPtr contentLayerView;
    ui::Size titleLayerViewSize{320, 44};
    ui::Size contentLayerViewSize{320, 416};
    std::shared_ptr<ui::Label> titleLayerTitleLabel;
    std::optional<std::string> titleLayerTitleText;
    bool isLoading = false;

    const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicator() const { return mActivityIndicator; }

protected:
    std::shared_ptr<ui::ActivityIndicatorView> mActivityIndicator;
};
