/*
 * Lays out the two-layer screen and runs its wait spinner. loadView makes the bare root;
 * viewDidLoad then stacks the title layer, its picture and label, and the content layer, calling
 * the background hooks on the way. The title text is kept apart from the label, so it can be set
 * before the views exist. viewDidUnload drops the views, and viewDidLoad can build them again.
 */
#include "app/base/TwoLayerViewController.h"

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

TwoLayerViewController::TwoLayerViewController() = default;

// Before viewDidLoad there is no label and the text is only stored; viewDidLoad copies it into the
// new label at its end. Afterwards both change together.
void TwoLayerViewController::setTitleLayerTitle(const std::string& title) {
    if (titleLayerTitleLabel) titleLayerTitleLabel->setText(title);
    titleLayerTitleText = title;
}

void TwoLayerViewController::loadView() {
    auto root = ui::View::create(ui::Rect(0, 0, 320, 460));
    root->setBackgroundColor(ui::Color::clear());
    root->setAutoresizesSubviews(true);
    setView(root);
}

void TwoLayerViewController::addViewBackground() {
    view()->setBackgroundColor(ui::Color::fromPattern(ui::Picture::named("layer_bg.png")));
}

// Needs titleLayerView to exist and runs before the title label is added, so the picture lies
// under the text. An override has to fit the same moment.
void TwoLayerViewController::addTitleBackground() {
    auto bkg = ui::ImageView::create(titleLayerView->bounds());
    bkg->setImageNamed("layer_title.png");
    bkg->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    bkg->setUserInteractionEnabled(false);
    titleLayerView->addSubview(bkg);
    titleLayerViewBkg = bkg;
}

void TwoLayerViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    addViewBackground();

    auto root = view();
    titleLayerView = ui::View::create(ui::Rect(0, 0, titleLayerViewSize.width, titleLayerViewSize.height));
    titleLayerView->setClipsToBounds(true);
    titleLayerView->setBackgroundColor(ui::Color::clear());
    titleLayerView->setAutoresizingMask(ui::FlexibleWidth);
    root->addSubview(titleLayerView);
    addTitleBackground();

    titleLayerTitleLabel = ui::Label::create(ui::Rect(0, 0, 175, 24));
    titleLayerTitleLabel->setCenter(ui::Point{titleLayerView->bounds().size.width / 2,
                                              titleLayerView->bounds().size.height / 2});
    titleLayerTitleLabel->setLineBreakMode(ui::LineBreak::TruncateMiddle);
    titleLayerTitleLabel->setFont(ui::Font::system(18));
    titleLayerTitleLabel->setBackgroundColor(ui::Color::clear());
    titleLayerTitleLabel->setTextAlignment(ui::TextAlignment::Center);
    titleLayerView->addSubview(titleLayerTitleLabel);

    // The content layer begins where the title layer ends: with the default sizes at y 44, and 44
    // + 416 fills the 460 of the root. Both sizes are read here, so a later change to them does
    // not move the layers.
    contentLayerView = ui::View::create(
        ui::Rect(0, titleLayerViewSize.height, contentLayerViewSize.width, contentLayerViewSize.height));
    contentLayerView->setBackgroundColor(ui::Color::clear());
    contentLayerView->setAutoresizesSubviews(true);
    contentLayerView->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin |
                                          ui::FlexibleHeight | ui::FlexibleBottomMargin);
    root->addSubview(contentLayerView);
    addContentViewBackground();

    titleLayerTitleLabel->setText(titleLayerTitleText.value_or(""));
    titleLayerTitleLabel->setTextColor(ui::Color::rgb255(79, 79, 79));
}

void TwoLayerViewController::showActivity() {
    if (!mActivityIndicator) {
        mActivityIndicator = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::Gray);
        // The centre is in root coordinates, hence the added title height: with the default sizes
        // x is 160 and y is 208 + 44 = 252.
        mActivityIndicator->setCenter(ui::Point{contentLayerViewSize.width / 2,
                                                contentLayerViewSize.height / 2 + titleLayerViewSize.height});
    }
    isLoading = true;
    auto root = view();
    // A repeated call while the spinner is already on the root only raises it above views added
    // since.
    if (mActivityIndicator->superview() == root) root->bringSubviewToFront(mActivityIndicator);
    else root->addSubview(mActivityIndicator);
    mActivityIndicator->startAnimating();
}

void TwoLayerViewController::hideActivity() {
    if (!mActivityIndicator || !mActivityIndicator->isAnimating()) return;
    mActivityIndicator->stopAnimating();
    mActivityIndicator->removeFromSuperview();
    // Dropping the spinner makes the next showActivity build a new one, centred by the sizes that
    // hold then.
    mActivityIndicator.reset();
    isLoading = false;
}

void TwoLayerViewController::didReceiveMemoryWarning() { ui::ViewController::didReceiveMemoryWarning(); }

void TwoLayerViewController::viewDidUnload() {
    ui::ViewController::viewDidUnload();
    titleLayerTitleLabel.reset();
    titleLayerView.reset();
    contentLayerView.reset();
    // The stored title goes too, so after a reload the label is empty until the title is set
    // again, as subclasses do in their own viewDidLoad.
    titleLayerTitleText.reset();
    contentLayerViewBkg.reset();
    if (mActivityIndicator) mActivityIndicator->removeFromSuperview();
    mActivityIndicator.reset();
}
