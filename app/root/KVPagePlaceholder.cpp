/*
 * A titled screen with a menu button, whose tap goes on to the root container.
 */
#include "app/root/KVPagePlaceholder.h"

#include "app/root/KVViewController.h"
#include "platform/ui/Button.h"

void KVPagePlaceholder::setTitle(const std::string& t) {
    TwoLayerViewController::setTitle(t);
    setTitleLayerTitle(t);
}

void KVPagePlaceholder::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    // Applies a title that was stored before this view was built.
    if (titleLayerTitleText) setTitleLayerTitle(*titleLayerTitleText);
    auto menu = ui::Button::create(ui::Rect(0, 0, 44, 44));
    menu->setImageNamed("main_menu_normal.png", ui::Normal);
    menu->setImageNamed("main_menu_hover.png", ui::Highlighted);
    menu->addTarget(std::static_pointer_cast<KVPagePlaceholder>(shared_from_this()), &KVPagePlaceholder::menuAction,
                    ui::TouchUpInside);
    titleLayerView->addSubview(menu);
}

void KVPagePlaceholder::menuAction() {
    // Does nothing when the application's root controller is not a KVViewController.
    if (auto root = KVViewController::shared()) root->menuAction(true);
}
