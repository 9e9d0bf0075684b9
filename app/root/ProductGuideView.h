#pragma once
// ProductGuideView: stands in the root container's content area in place of the cloud pages
// while nobody is logged in: three swipeable pictures with page dots, the menu button, and the
// buttons that open the login and registration screens. Main thread only.
#include <cstdint>
#include <memory>

#include "app/base/TwoLayerViewController.h"
#include "platform/ui/ScrollView.h"

namespace ui {
class Button;
class Control;
}

class ProductGuideView : public TwoLayerViewController, public ui::ScrollViewDelegate {
public:
    static std::shared_ptr<ProductGuideView> init() { return ui::makeController<ProductGuideView>(); }
    std::string className() const override { return "ProductGuideView"; }

    void addViewBackground() override;
    void viewDidLoad() override;
    void menuBtnTap();
    void loginBtnTap();
    void registBtnTap();
    void exit();
    void setBtnState(int32_t index);
    void scrollViewDidScroll(ui::ScrollView& sv) override;
    void changePage(ui::Control& dot);
    // The page a horizontal offset shows: (offset + 160) / 320, kept within 0 to 2.
    static int32_t pageForOffset(double offsetX);

    std::shared_ptr<ui::ScrollView> mScrollView;
    ui::ViewPtr mPageControl;
    std::shared_ptr<ui::Button> mPointBtn1, mPointBtn2, mPointBtn3;
};
