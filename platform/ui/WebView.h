#pragma once
// ui::WebView: shows one document, the way the screens use the platform's web view: local
// files (text and HTML as wrapped text with the tags taken out, pictures scaled to fit), with
// the delegate's start, finish and failure calls. Loading happens on the next pass of the main
// run loop. Nothing is fetched from the network: an http(s) address is offered to
// shouldStartLoad and then fails with kErrorNotConnected; navigate() lets a host or a test act
// as the page moving to an address (an authorisation page redirecting, for instance).
// Files of other kinds fail with kErrorCannotShow. The delegate is held weakly.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {

class WebView;
class ScrollView;
class Label;
class ImageView;

enum class WebNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewShouldStartLoad(WebView& wv, const std::string& url, WebNavigationType type) { return true; }
    virtual void webViewDidStartLoad(WebView& wv) {}
    virtual void webViewDidFinishLoad(WebView& wv) {}
    virtual void webViewDidFailLoad(WebView& wv, int errorCode, const std::string& description) {}
};

class WebView : public View {
public:
    static constexpr int kErrorCannotShow = 102;
    static constexpr int kErrorNotConnected = -1009;
    static constexpr int kErrorCancelled = -999;

    explicit WebView(Rect frame = Rect());
    ~WebView() override;
    static std::shared_ptr<WebView> create(Rect frame = Rect()) { return make<WebView>(frame); }
    std::string className() const override { return "WebView"; }
    void didCreate() override;

    std::weak_ptr<WebViewDelegate> delegate;
    void setDelegate(const std::shared_ptr<WebViewDelegate>& d) { delegate = d; }
    bool scalesPageToFit = false;

    // A "file://" address, a plain path, or an http(s) address.
    void loadRequest(const std::string& url);
    void loadHTMLString(const std::string& html, const std::string& baseUrl = {});
    void reload();
    void stopLoading();
    bool isLoading() const { return mLoading; }
    const std::string& url() const { return mUrl; }
    // The text shown (tests, dumps).
    std::string shownText() const;
    // The page moves to url as if a link or redirect took it there.
    void navigate(const std::string& url, WebNavigationType type = WebNavigationType::LinkClicked);

    void layoutSubviews() override;
    std::string textForDump() const override { return mUrl; }

private:
    void start(const std::string& url, WebNavigationType type);
    void finishLoad(uint64_t generation);
    std::string mUrl;
    std::string mHtml;
    bool mFromString = false;
    bool mLoading = false;
    uint64_t mGeneration = 0;
    std::shared_ptr<ScrollView> mScroll;
    std::shared_ptr<Label> mText;
    std::shared_ptr<ImageView> mImage;
};

// Text of an HTML document: tags dropped, entities of the usual five decoded, blocks as lines.
std::string htmlToText(const std::string& html);

}  // namespace ui
