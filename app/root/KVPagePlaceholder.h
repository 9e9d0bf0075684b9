#pragma once
// KVPagePlaceholder: a page of the root container whose own screen is not built yet: the screen
// base showing the page's title, with the menu button that opens and closes the side menu.
#include <string>

#include "app/base/TwoLayerViewController.h"

class KVPagePlaceholder : public TwoLayerViewController {
public:
    std::string className() const override { return "KVPagePlaceholder"; }
    void setTitle(const std::string& t) override;
    void viewDidLoad() override;
    void menuAction();
};
