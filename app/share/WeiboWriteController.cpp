/*
 * Builds the compose page and sends its text down one of two paths chosen by mType. The Tencent
 * path drives the signed connection itself, collects the reply in responseData and judges its
 * "ret" field; the Sina path hands the work to WeiboOAuth2Request and hears back through the
 * delegate methods. Both end in showResult. The page must be owned by a shared_ptr before
 * viewDidLoad or a send, because both call shared_from_this().
 */
#include "app/share/WeiboWriteController.h"

#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/share/WeiboManager.h"
#include "app/share/WeiboOAuth1Client.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UrlConnection.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"

namespace {
constexpr size_t kMaxReply = 1024 * 1024;

void showResult(const std::string& message) {
    KVAlertView::initWithTitle(std::nullopt, message, {}, std::string("确定"), std::nullopt)->show();
}
}  // namespace

std::shared_ptr<WeiboWriteController> WeiboWriteController::initWithWeiboType(int32_t type) {
    auto vc = std::make_shared<WeiboWriteController>();
    vc->mType = type;
    return vc;
}

// Leaving the page during a post ends it with no alert. Cancelling does not recall a text the
// service has already taken.
WeiboWriteController::~WeiboWriteController() {
    if (mConnection) mConnection->cancel();
    if (request) request->stop();
}

std::string WeiboWriteController::prefilledText() {
    return "QuorelKalverno真棒，可以好友之间互传文件，你们赶紧下载试试！" + WeiboManager::downloadPageAddress();
}

void WeiboWriteController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    setTitleLayerTitle("分享到微博");
    titleLayerTitleLabel->setTextColor(ui::Color::rgb255(92, 92, 92));
    titleLayerTitleLabel->setFont(ui::Font::system(16));
    auto self = std::static_pointer_cast<WeiboWriteController>(shared_from_this());

    auto back = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // Centres the 37-high button in the title layer: a height of 45 would give y = 4.
    back->setFrame(ui::Rect(6, (titleLayerViewSize.height - 37) / 2, 50, 37));
    back->setBackgroundImageNamed("setting_back_normal.png", ui::Normal);
    back->setBackgroundImageNamed("setting_back_hover.png", ui::Highlighted);
    back->addTarget(self, &WeiboWriteController::onBackBtnClick, ui::TouchUpInside);
    titleLayerView->addSubview(back);

    mScrollView = ui::ScrollView::create(ui::Rect(0, 0, 320, 416));
    // The content is 84 higher than the 416 frame, which is what lets the page scroll.
    mScrollView->setContentSize({320, 500});
    mScrollView->setBackgroundColor(ui::Color::clear());
    contentLayerView->addSubview(mScrollView);

    auto field = ui::ImageView::create(ui::Rect(7, 7, 306, 155));
    field->setImage(ui::Picture::named("setting_share_field.png"));
    mScrollView->addSubview(field);

    // Added after the field picture and with a clear background, so the picture shows through. The
    // text ends at y = 129, inside the picture's lower edge at 162.
    mTextView = ui::TextView::create(ui::Rect(7, 14, 306, 115));
    mTextView->setBackgroundColor(ui::Color::clear());
    mTextView->textColor = ui::Color::black();
    mTextView->font = ui::Font::boldSystem(16);
    mTextView->setText(prefilledText());
    mTextView->returnKeyType = 9;  // "Done"
    mScrollView->addSubview(mTextView);

    auto send = ui::Button::buttonWithType(ui::ButtonType::Custom);
    send->setFrame(ui::Rect(8, 170, 303, 46));
    send->setBackgroundImageNamed("setting_send_weibo_normal.png", ui::Normal);
    send->setBackgroundImageNamed("setting_send_weibo_hover.png", ui::Highlighted);
    send->setTitle("发布微博", ui::Normal);
    send->setTitleColor(ui::Color::rgb255(228, 228, 228), ui::Normal);
    send->titleLabel()->setFont(ui::Font::system(14));
    send->addTarget(self, &WeiboWriteController::onSendBtnClick, ui::TouchUpInside);
    mScrollView->addSubview(send);
}

void WeiboWriteController::onSendBtnClick() {
    // Only an empty text is refused; one made of spaces is sent. The null check also covers the
    // uses of mTextView in sendToQQWeibo() and at the end of this method.
    if (!mTextView || mTextView->text().empty()) {
        showResult("请填写内容再发送");
        return;
    }
    // A type other than 0 or 1 sends nothing and shows no alert.
    if (mType == 1)
        sendToSinaWeibo();
    else if (mType == 0)
        sendToQQWeibo();
    mTextView->resignFirstResponder();
}

void WeiboWriteController::sendToQQWeibo() {
    // mConnection doubles as the busy flag, so both ways a post can end must reset it, or no
    // further post could start.
    if (mConnection) return;  // one post at a time: its answer is still to come
    // A token that is not stored becomes an empty string and the post still goes out; the answer
    // then decides what the user sees.
    WeiboOAuth1Client::Credentials c{WeiboManager::getQQWeiboAppKey(), WeiboManager::getQQWeiboAppSecret(),
                                     WeiboManager::getQQWeiboAccessToken().value_or(""),
                                     WeiboManager::getQQWeiboAccessTokenSecret().value_or("")};
    // A strong capture would keep the page alive as long as the callbacks, and the destructor that
    // cancels the connection could not run meanwhile.
    std::weak_ptr<WeiboWriteController> weak = std::static_pointer_cast<WeiboWriteController>(shared_from_this());
    core::UrlConnection::Callbacks cb;
    // Each response restarts the body, so bytes received ahead of it are not parsed together with
    // its own.
    cb.onResponse = [weak](const core::UrlResponse&) {
        if (auto self = weak.lock()) self->responseData.clear();
    };
    cb.onData = [weak](const uint8_t* d, size_t n) {
        auto self = weak.lock();
        // A chunk is kept whole or not at all: with 1,048,000 bytes held, 500 more fit under
        // 1,048,576 but 1,000 more do not.
        if (self && self->responseData.size() + n <= kMaxReply) self->responseData.append(reinterpret_cast<const char*>(d), n);
    };
    cb.onComplete = [weak](int code) {
        auto self = weak.lock();
        if (!self) return;
        if (code == 0)
            self->connectionDidFinishLoading();
        else
            self->connectionDidFail();
    };
    // Cleared before publishing, so the reply of an earlier post cannot be judged as this one's if
    // no response arrives.
    responseData.clear();
    mConnection = WeiboOAuth1Client::publish(mTextView->text(), c, std::move(cb));
}

void WeiboWriteController::connectionDidFinishLoading() {
    // Released first, so a new send passes the busy check as soon as the alert is up.
    mConnection.reset();
    core::Value dict = core::Value::parse(responseData, nullptr, false);
    // The verdict rests on the body alone: {"ret":0} succeeds, while {"ret":3}, {"ret":"0"} and a
    // body that is no JSON object fail. The order of the tests matters, since the field is read
    // only after its presence and type are known.
    const bool ok = dict.is_object() && dict.contains("ret") && dict["ret"].is_number_integer() && dict["ret"].get<int64_t>() == 0;
    KV_LOG("ret:%s", dict.is_object() && dict.contains("ret") ? dict["ret"].dump().c_str() : "none");
    showResult(ok ? "分享成功" : "分享失败");
}

void WeiboWriteController::connectionDidFail() {
    mConnection.reset();
    showResult("分享失败");
}

void WeiboWriteController::sendToSinaWeibo() {
    WeiboOAuth2Request::Params params = {{"status", mTextView ? mTextView->text() : std::string()}};
    if (request) request->stop();
    // The page owns the request and the request holds the page weakly as its delegate, so the two
    // form no cycle. The token is passed apart from params because start() adds it as a form
    // field.
    request = WeiboOAuth2Request::requestWithURL(WeiboManager::sinaWeiboHost() + "/2/statuses/update.json", "POST", params,
                                                 std::static_pointer_cast<WeiboWriteController>(shared_from_this()),
                                                 WeiboManager::getSinaWeiboAccessToken().value_or(""));
    request->start();
}

// Reached only for a 2xx answer with a JSON body, so the content of the reply is not looked at
// again.
void WeiboWriteController::requestDidFinishLoading(WeiboOAuth2Request&, const core::Value&) { showResult("分享成功"); }

void WeiboWriteController::requestDidFailWithError(WeiboOAuth2Request&, int error) {
    // The number is either a transport code or an HTTP status such as 401; the user gets the same
    // alert for both.
    KV_LOG("post failed: %d", error);
    showResult("分享失败");
}

void WeiboWriteController::onDoneBtnClick() {
    if (mTextView) mTextView->resignFirstResponder();
}

void WeiboWriteController::onBackBtnClick() {
    // Without a navigation controller the tap does nothing.
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}
