#include "platform/ui/WebView.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace ui {

std::string htmlToText(const std::string& html) {
    std::string out;
    size_t i = 0;
    auto lower = [](std::string s) {
        for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    while (i < html.size()) {
        if (html[i] == '<') {
            size_t end = html.find('>', i);
            if (end == std::string::npos) break;
            std::string tag = lower(html.substr(i + 1, end - i - 1));
            std::string name = tag.substr(0, tag.find_first_of(" \t\r\n/", tag[0] == '/' ? 1 : 0));
            if (name == "script" || name == "style") {
                size_t close = lower(html).find("</" + name, end);
                i = close == std::string::npos ? html.size() : html.find('>', close) + 1;
                continue;
            }
            if (name == "br" || name == "p" || name == "/p" || name == "div" || name == "/div" || name == "li" ||
                name == "tr" || name == "/h1" || name == "/h2" || name == "/h3")
                if (!out.empty() && out.back() != '\n') out += '\n';
            i = end + 1;
            continue;
        }
        if (html[i] == '&') {
            static const std::pair<const char*, const char*> entities[] = {
                {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
            bool hit = false;
            for (auto& [e, r] : entities) {
                if (html.compare(i, std::strlen(e), e) == 0) {
                    out += r;
                    i += std::strlen(e);
                    hit = true;
                    break;
                }
            }
            if (hit) continue;
        }
        char c = html[i++];
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
        out += c;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return out;
}

WebView::WebView(Rect frame) : View(frame) { setBackgroundColor(Color::whiteColor()); }

WebView::~WebView() = default;

void WebView::didCreate() {
    mScroll = ScrollView::create(bounds());
    mScroll->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    mScroll->setBackgroundColor(Color::clear());
    addSubview(mScroll);
}

void WebView::loadRequest(const std::string& url) {
    mFromString = false;
    start(url, WebNavigationType::Other);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseUrl) {
    mFromString = true;
    mHtml = html;
    start(baseUrl, WebNavigationType::Other);
}

void WebView::reload() { start(mUrl, WebNavigationType::Reload); }

void WebView::navigate(const std::string& url, WebNavigationType type) {
    mFromString = false;
    start(url, type);
}

void WebView::stopLoading() {
    if (!mLoading) return;
    mLoading = false;
    ++mGeneration;
}

void WebView::start(const std::string& url, WebNavigationType type) {
    auto keep = shared_from_this();
    if (auto d = delegate.lock(); d && !mFromString && !d->webViewShouldStartLoad(*this, url, type)) return;
    mUrl = url;
    mLoading = true;
    const uint64_t gen = ++mGeneration;
    if (auto d = delegate.lock()) d->webViewDidStartLoad(*this);
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    core::RunLoop::main().post([weak, gen] {
        if (auto w = weak.lock()) w->finishLoad(gen);
    });
}

void WebView::finishLoad(uint64_t generation) {
    if (generation != mGeneration || !mLoading) return;
    auto keep = shared_from_this();
    mLoading = false;
    if (mText) { mText->removeFromSuperview(); mText.reset(); }
    if (mImage) { mImage->removeFromSuperview(); mImage.reset(); }
    auto fail = [&](int code, const std::string& why) {
        if (auto d = delegate.lock()) d->webViewDidFailLoad(*this, code, why);
    };
    std::string text;
    PicturePtr picture;
    if (mFromString) {
        text = htmlToText(mHtml);
    } else {
        std::string path = mUrl;
        if (path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0) {
            fail(kErrorNotConnected, "The Internet connection appears to be offline.");
            return;
        }
        if (path.rfind("file://", 0) == 0) path = path.substr(7);
        auto bytes = core::files::readFile(path);
        if (!bytes) {
            fail(kErrorCannotShow, "The file cannot be read.");
            return;
        }
        std::string ext = core::files::pathExtension(path);
        for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        static const char* textKinds[] = {"txt", "text", "log", "csv", "json", "xml", "md", "ini", "c", "h", "cpp", "java", "js", "css"};
        if (ext == "html" || ext == "htm" || ext == "xhtml") {
            text = htmlToText(core::toString(*bytes));
        } else if (std::find_if(std::begin(textKinds), std::end(textKinds), [&](const char* k) { return ext == k; }) !=
                   std::end(textKinds)) {
            text = core::toString(*bytes);
        } else if ((picture = Picture::fromData(*bytes))) {
        } else {
            fail(kErrorCannotShow, "Frame load interrupted");
            return;
        }
    }
    if (picture) {
        mImage = ImageView::create(mScroll->bounds());
        mImage->setContentMode(ContentMode::AspectFit);
        mImage->setImage(picture);
        mScroll->addSubview(mImage);
        mScroll->setContentSize(mScroll->bounds().size);
    } else {
        mText = Label::create();
        mText->setBackgroundColor(Color::clear());
        mText->setNumberOfLines(0);
        mText->setLineBreakMode(LineBreak::WordWrap);
        mText->setFont(Font::system(14));
        mText->setText(text);
        mScroll->addSubview(mText);
    }
    setNeedsLayout();
    if (auto d = delegate.lock()) d->webViewDidFinishLoad(*this);
}

void WebView::layoutSubviews() {
    const Rect b = bounds();
    if (mText) {
        Size s = gfx::measureText(mText->text(), mText->font(), b.width() - 16, 0);
        mText->setFrame(Rect(8, 8, b.width() - 16, s.height));
        mScroll->setContentSize({b.width(), s.height + 16});
    }
    if (mImage) mImage->setFrame(Rect(0, 0, b.width(), b.height()));
}

std::string WebView::shownText() const { return mText ? mText->text() : std::string(); }

}  // namespace ui
