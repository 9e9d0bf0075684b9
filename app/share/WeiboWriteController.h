#pragma once
// WeiboWriteController: the compose page. The user edits a prefilled text and posts it to one
// service (type 0 Tencent, 1 Sina) with the stored tokens of the logged-in user; the result
// shows as an alert ("分享成功" / "分享失败") and the page stays. A Tencent post started while
// another is under way is refused (the first one's answer comes); a Sina post stops the one
// before it. Main thread only.
#include <memory>
#include <string>

#include "app/base/TwoLayerViewController.h"
#include "app/share/WeiboOAuth2Request.h"

namespace core {
class UrlConnection;
}
namespace ui {
class ScrollView;
class TextView;
}  // namespace ui

class WeiboWriteController : public TwoLayerViewController, public WeiboOAuth2RequestDelegate {
public:
    static std::shared_ptr<WeiboWriteController> initWithWeiboType(int32_t type);
    ~WeiboWriteController() override;
    std::string className() const override { return "WeiboWriteController"; }

    // The text the page starts with.
    static std::string prefilledText();

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }
    void onSendBtnClick();
    void sendToQQWeibo();
    void sendToSinaWeibo();
    void onDoneBtnClick();
    void onBackBtnClick();
    void requestDidFinishLoading(WeiboOAuth2Request& request, const core::Value& result) override;
    void requestDidFailWithError(WeiboOAuth2Request& request, int error) override;

    int32_t mType = 0;
    std::shared_ptr<ui::TextView> mTextView;
    std::string responseData;
    std::shared_ptr<core::UrlConnection> mConnection;
    std::shared_ptr<WeiboOAuth2Request> request;

private:
    void connectionDidFinishLoading();
    void connectionDidFail();
    std::shared_ptr<ui::ScrollView> mScrollView;
};
