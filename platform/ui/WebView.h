#pragma once
// ui::WebView: shows one document, the way the screens use the platform's web view, with the
// delegate's should-start, start, finish and failure calls. It runs no scripts and draws no
// remote pictures.
//
// Local documents (loadRequest with a path or "file://" address): HTML is laid out as text,
// links, and simple forms (text and password fields, hidden fields, submit buttons); other text
// kinds show as text; pictures show scaled to fit, measured first and decoded within the
// large-picture budget; anything else fails with kErrorCannotShow (the caller offers open-in).
// Only the document given is ever read: a link or form leading to another file fails.
//
// http and https pages come through core::UrlConnection on the main run loop, only from the
// hosts of the setting "ui.web_hosts" (comma separated, "host" or "host:port") or allowHost();
// any other host fails with kErrorNotConnected. Every navigation — the first load, a link, a
// form submission and each redirect of the chain — is offered to webViewShouldStartLoad before
// it is followed; a redirect the delegate refuses ends the load with kErrorFrameLoadInterrupted.
// Cookies set by a page are sent back to its host for the life of the view. Bodies over 4 MiB
// fail. navigate() lets a host or a test act as the page moving to an address. The delegate is
// held weakly; everything runs on the main thread.
#include <map>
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
    static constexpr int kErrorFrameLoadInterrupted = 102;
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
    // Fills the named field of the page's forms, and submits a form (index in the page) as its
    // first submit button would (tests and hosts; a person taps and types).
    bool setFormValue(const std::string& name, const std::string& value);
    void submitForm(size_t formIndex = 0);

    static void allowHost(const std::string& hostAndMaybePort);
    static bool isHostAllowed(const std::string& url);
    static void resetAllowedHostsForTesting();
    // Resolves a reference against a base address (links, form actions, redirects).
    static std::string resolveUrl(const std::string& base, const std::string& reference);

    void layoutSubviews() override;
    std::string textForDump() const override { return mUrl; }

    struct Page;

private:
    void start(const std::string& url, WebNavigationType type, const std::string& method = "GET",
               const std::string& body = {});
    void finishLoad(uint64_t generation);
    void fetch(uint64_t generation, const std::string& url, const std::string& method, const std::string& body,
               int redirects);
    void fail(int code, const std::string& why);
    void showHtml(const std::string& html);
    void showText(const std::string& text);
    void showPicture(PicturePtr picture);
    void clearContent();
    void submit(size_t formIndex, long submitter);
    std::string mUrl;
    std::string mHtml;
    bool mFromString = false;
    bool mLoading = false;
    uint64_t mGeneration = 0;
    std::shared_ptr<ScrollView> mScroll;
    std::shared_ptr<View> mPageView;
    std::shared_ptr<Page> mPage;
    std::shared_ptr<void> mConnection;
    std::map<std::string, std::map<std::string, std::string>> mCookies;  // host -> name -> value
    std::shared_ptr<Label> mText;
    std::shared_ptr<ImageView> mImage;
};

// Text of an HTML document: tags dropped, entities of the usual five decoded, blocks as lines.
std::string htmlToText(const std::string& html);

}  // namespace ui
