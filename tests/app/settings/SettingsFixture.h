#pragma once
// The running application opened on its settings page, with helpers to tap what shows and to
// reach the page on top of the navigation stack.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "app/base/KQUIManager.h"
#include "app/root/KVViewController.h"
#include "app/root/SettingViewController.h"
#include "platform/host/ViewQuery.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"

namespace kvtest {

class SettingsFixture : public AppFixture {
protected:
    std::shared_ptr<SettingViewController> openSettings() {
        if (!app) launch();
        auto root = KVViewController::shared();
        EXPECT_TRUE(root);
        root->setViewControllerIndex(4, false);
        advance(0.5);
        auto page = std::dynamic_pointer_cast<SettingViewController>(root->mViewControllers.at(4));
        EXPECT_TRUE(page);
        return page;
    }
    template <class T>
    std::shared_ptr<T> top() const {
        return std::dynamic_pointer_cast<T>(KQUIManager::mainNavigationController()->topViewController());
    }
    // The first showing view with this text (tables make their rows at layout).
    ui::ViewPtr shown(const std::string& text) const {
        if (auto w = window()) w->layoutIfNeeded();
        for (const auto& v : host::findViews(window(), core::Value{{"text", text}}))
            if (host::isShowing(*v)) return v;
        return nullptr;
    }
    void tapView(const ui::ViewPtr& v) {
        ASSERT_TRUE(v);
        host::scrollIntoSight(*v);
        const ui::Rect r = host::visibleWindowRect(*v);
        window()->tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
        core::RunLoop::main().runUntilIdle();
    }
    void tapText(const std::string& text) {
        auto v = shown(text);
        ASSERT_TRUE(v) << text;
        tapView(v);
    }
    // The switch in the accessory of the row showing this text.
    std::shared_ptr<ui::Switch> switchOfRow(const std::string& text) const {
        auto label = shown(text);
        if (!label) return nullptr;
        for (auto v = label->superview(); v; v = v->superview()) {
            if (auto cell = std::dynamic_pointer_cast<ui::TableViewCell>(v))
                return std::dynamic_pointer_cast<ui::Switch>(cell->accessoryView());
        }
        return nullptr;
    }
    // Answers the alert on top: 10 confirm, 11 cancel, by tapping its button.
    void answerAlert(const std::string& buttonText) {
        tapText(buttonText);
        advance(0.6);
    }
    static size_t alertCount() { return KVAlertView::visibleAlerts().size(); }
};

}  // namespace kvtest
