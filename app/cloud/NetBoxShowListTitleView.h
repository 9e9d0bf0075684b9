#pragma once
// NetBoxShowListTitleView: the space-and-traffic view the net-box page lays over itself when its
// title is tapped: whose net box it is, and used and total space and traffic as text and bars. It
// refreshes itself on "VANTREL_DATAINFO_UPDATED_NOTIFICATION" and "LOGIN_SUCCEED_MESSAGE" for its
// whole life; a tap hides it and tells the (weakly held) delegate. Main thread only.
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class NetBoxShowListTitleViewDelegate {
public:
    virtual ~NetBoxShowListTitleViewDelegate() = default;
    virtual void titleViewDidHidden() = 0;
};

class NetBoxShowListTitleView : public ui::View {
public:
    static std::shared_ptr<NetBoxShowListTitleView> initWithFrame(ui::Rect frame) {
        return ui::make<NetBoxShowListTitleView>(frame);
    }
    explicit NetBoxShowListTitleView(ui::Rect frame = ui::Rect()) : ui::View(frame) {}
    ~NetBoxShowListTitleView() override;
    std::string className() const override { return "NetBoxShowListTitleView"; }

    void makeUI();
    void updateVantrelInfo();
    void clickTap();
    void setMDelegate(const std::weak_ptr<NetBoxShowListTitleViewDelegate>& d) { mDelegate = d; }

    std::shared_ptr<ui::Label> mSpaceLabel;
    std::shared_ptr<ui::ImageView> mSpaceProgressView;
    std::shared_ptr<ui::Label> mFlowLabel;
    std::shared_ptr<ui::ImageView> mFlowProgressView;
    std::shared_ptr<ui::Label> mUploadLabel;
    std::shared_ptr<ui::Label> mTitleLabel;
    std::weak_ptr<NetBoxShowListTitleViewDelegate> mDelegate;
};
