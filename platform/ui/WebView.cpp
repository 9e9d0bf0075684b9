/*
 * Loads a page from the network, a local file or a given string and shows it as plain labels,
 * buttons and text fields inside a scroll view. Loads go through start(), which asks the delegate,
 * gives the load a new generation number and posts the work to the main run loop; fetch() serves
 * http and finishLoad() the rest. Work that comes back with an old generation is dropped, so a
 * newer load wins. HTML is flattened by parsePage into an ordered list of nodes, showHtml turns
 * the nodes into controls, and submit() reads the controls back into a request that starts the
 * next load.
 */
#include "platform/ui/WebView.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <mutex>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UrlConnection.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace ui {

// Makes one pass over the input, dropping tags, decoding a few entities and folding white space.
// For example "<p>a  &amp; b</p>" gives "a & b": the leading break is skipped because nothing
// precedes it, the second blank is folded, and the closing newline is trimmed at the end.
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
            // A "<" that is not closed ends the text; what came before it is kept.
            if (end == std::string::npos) break;
            std::string tag = lower(html.substr(i + 1, end - i - 1));
            // For an end tag the search starts after its slash, so "/p" stays whole while "br/" is
            // cut to "br".
            std::string name = tag.substr(0, tag.find_first_of(" \t\r\n/", tag[0] == '/' ? 1 : 0));
            if (name == "script" || name == "style") {
                size_t close = lower(html).find("</" + name, end);
                i = close == std::string::npos ? html.size() : html.find('>', close) + 1;
                continue;
            }
            // A newline is added only after text that does not already end in one, so "</p><p>"
            // gives a single line break and the result does not start with one.
            if (name == "br" || name == "p" || name == "/p" || name == "div" || name == "/div" || name == "li" ||
                name == "tr" || name == "/h1" || name == "/h2" || name == "/h3")
                if (!out.empty() && out.back() != '\n') out += '\n';
            i = end + 1;
            continue;
        }
        // The replacement is not scanned again, so "&amp;lt;" comes out as "&lt;" and not as "<".
        // A decoded "&nbsp;" skips the folding below, so several in a row are kept. An entity not
        // in the table falls through and is copied as it stands.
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
        // Drops a blank at the start, after another blank or after a line break, so indentation in
        // the source does not show.
        if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
        out += c;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return out;
}

// ------------------------------------------------------------------------------ HTML pages

namespace {

std::string lowerText(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Borrows the entity table of htmlToText; the span tags around the value are dropped there. An
// attribute "?a=1&amp;b=2" becomes "?a=1&b=2", and a value without "&" is returned untouched.
std::string decodeEntities(const std::string& s) {
    if (s.find('&') == std::string::npos) return s;
    return htmlToText("<span>" + s + "</span>");
}

}  // namespace

// A page reduced to what the view shows: runs of text, links, fields and buttons, in order.
struct WebView::Page {
    // The meaning of text depends on the kind: the shown words of a Text, Link or Submit, the
    // placeholder of a Field. form is an index into forms, or -1 outside any form. A Field of type
    // "hidden" is not drawn but is still sent.
    struct Node {
        enum Kind { Text, Break, Link, Field, Submit } kind = Text;
        std::string text, href, type, name, value;
        long form = -1;
    };
    struct Form {
        std::string action, method;
    };
    std::vector<Node> nodes;
    std::vector<Form> forms;
    // Runs parallel to nodes, with null where no text field is on screen; showHtml sizes it, and
    // submit and setFormValue index both vectors with the same i.
    std::vector<std::shared_ptr<TextField>> fields;  // per node, for shown fields
};

namespace {

using Attributes = std::map<std::string, std::string>;

// Reads a tag starting at html[i] == '<'; returns its lower-case name (with "/" for an end
// tag), its attributes, and moves i past it.
std::string readTag(const std::string& html, size_t& i, Attributes& attrs) {
    // The caller reuses one map from tag to tag, so attributes of the previous tag must go first.
    attrs.clear();
    size_t p = i + 1;
    auto skipSpace = [&] {
        while (p < html.size() && std::isspace(static_cast<unsigned char>(html[p]))) ++p;
    };
    std::string name;
    if (p < html.size() && html[p] == '/') name += html[p++];
    while (p < html.size() && !std::isspace(static_cast<unsigned char>(html[p])) && html[p] != '>' && html[p] != '/')
        name += char(std::tolower(static_cast<unsigned char>(html[p++])));
    for (;;) {
        skipSpace();
        // Input that ends inside a tag is accepted: the name and attributes read so far are
        // returned and i lands at the end.
        if (p >= html.size()) break;
        if (html[p] == '>') {
            ++p;
            break;
        }
        // Skips the slash of "<br/>". A slash inside an unquoted value is kept, because that loop
        // below stops only at white space or ">".
        if (html[p] == '/') {
            ++p;
            continue;
        }
        std::string key;
        while (p < html.size() && !std::isspace(static_cast<unsigned char>(html[p])) && html[p] != '=' &&
               html[p] != '>' && html[p] != '/')
            key += char(std::tolower(static_cast<unsigned char>(html[p++])));
        skipSpace();
        std::string value;
        if (p < html.size() && html[p] == '=') {
            ++p;
            skipSpace();
            if (p < html.size() && (html[p] == '"' || html[p] == '\'')) {
                const char q = html[p++];
                size_t end = html.find(q, p);
                // A quote that is not closed takes the rest of the input as its value.
                if (end == std::string::npos) end = html.size();
                value = html.substr(p, end - p);
                p = std::min(html.size(), end + 1);
            } else {
                while (p < html.size() && !std::isspace(static_cast<unsigned char>(html[p])) && html[p] != '>')
                    value += html[p++];
            }
        }
        // emplace keeps the first of two attributes with the same name. One without a value, such
        // as checked, is stored with an empty string, so callers test it with count().
        if (!key.empty()) attrs.emplace(key, decodeEntities(value));
    }
    i = p;
    return name;
}

// The text up to the end tag of name (tags inside dropped), moving i past the end tag.
std::string innerText(const std::string& html, size_t& i, const std::string& name) {
    // Lower-casing works byte by byte and keeps the length, so an offset found in the copy is
    // valid in html once i is added. With "Go</A> x" and i = 0, end is 2, the text is "Go" and i
    // moves to 6.
    const std::string lower = lowerText(html.substr(i));
    size_t end = lower.find("</" + name);
    std::string inner = html.substr(i, end == std::string::npos ? std::string::npos : end);
    if (end == std::string::npos) {
        // Without an end tag the whole remainder counts as the inner text, and parsing ends there.
        i = html.size();
    } else {
        size_t close = html.find('>', i + end);
        i = close == std::string::npos ? html.size() : close + 1;
    }
    return htmlToText(inner);
}

// Collects raw text until a tag that makes a node or a break, then cleans it in one go. Tags with
// no branch of their own, such as b or span, just vanish, so "a <b>b</b> c" becomes one Text node
// "a b c".
std::shared_ptr<WebView::Page> parsePage(const std::string& html) {
    auto page = std::make_shared<WebView::Page>();
    using Node = WebView::Page::Node;
    long form = -1;
    std::string text;
    // Must run before another kind of node is pushed, or the text ahead of that node would end up
    // behind it.
    auto flushText = [&] {
        std::string t = htmlToText(text);
        text.clear();
        if (!t.empty()) page->nodes.push_back({Node::Text, t});
    };
    auto blockBreak = [&] {
        flushText();
        // A Break is added only after some other node, so the list has no leading Break and no two
        // in a row.
        if (!page->nodes.empty() && page->nodes.back().kind != Node::Break) page->nodes.push_back({Node::Break});
    };
    size_t i = 0;
    Attributes attrs;
    while (i < html.size()) {
        if (html[i] != '<') {
            text += html[i++];
            continue;
        }
        // Comments are tested before readTag, which would stop at the first ">" inside the comment
        // and let the remainder through as text.
        if (html.compare(i, 4, "<!--") == 0) {
            size_t end = html.find("-->", i + 4);
            i = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        const std::string name = readTag(html, i, attrs);
        auto attr = [&](const char* k) {
            auto it = attrs.find(k);
            return it == attrs.end() ? std::string() : it->second;
        };
        if (name == "script" || name == "style" || name == "title" || name == "noscript") {
            // The returned text is thrown away; the call is made to move i past the end tag so
            // that the content is not shown.
            innerText(html, i, name);
        } else if (name == "a") {
            flushText();
            const std::string label = innerText(html, i, "a");
            // A link without words shows its target instead. An anchor without href is not a link,
            // and its words join the running text.
            if (!attr("href").empty()) page->nodes.push_back({Node::Link, label.empty() ? attr("href") : label, attr("href")});
            else text += label;
        } else if (name == "form") {
            blockBreak();
            page->forms.push_back({attr("action"), lowerText(attr("method"))});
            // Fields and buttons read from here to the end tag carry this index, which is how
            // submit() later tells which of them belong together.
            form = long(page->forms.size()) - 1;
        } else if (name == "/form") {
            blockBreak();
            form = -1;
        } else if (name == "input") {
            flushText();
            std::string type = lowerText(attr("type"));
            if (type.empty()) type = "text";
            if (type == "submit" || type == "button") {
                if (type == "submit") page->nodes.push_back({Node::Submit, attr("value").empty() ? "提交" : attr("value"), "", type, attr("name"), attr("value"), form});
            } else if (type == "checkbox" || type == "radio") {
                // A ticked box turns into a hidden field, sent as "on" when it names no value. An
                // unticked one leaves no node, so nothing is sent for it.
                if (attrs.count("checked")) page->nodes.push_back({Node::Field, "", "", "hidden", attr("name"), attrs.count("value") ? attr("value") : "on", form});
            } else if (type != "file" && type != "image" && type != "reset") {
                // Every type not handled or left out above lands here, hidden and password
                // included; showHtml decides from the type whether and how it is drawn.
                page->nodes.push_back({Node::Field, attr("placeholder"), "", type, attr("name"), attr("value"), form});
            }
        } else if (name == "textarea") {
            flushText();
            const std::string n = attr("name"), placeholder = attr("placeholder");
            page->nodes.push_back({Node::Field, placeholder, "", "text", n, innerText(html, i, "textarea"), form});
        } else if (name == "select") {
            flushText();
            // The chosen option (or the first) goes with the form, as a browser sends it.
            const std::string n = attr("name");
            const std::string lower = lowerText(html.substr(i));
            size_t end = lower.find("</select");
            std::string inner = html.substr(i, end == std::string::npos ? std::string::npos : end);
            i = end == std::string::npos ? html.size() : std::min(html.size(), html.find('>', i + end) + 1);
            std::string first, chosen;
            bool have = false;
            for (size_t j = 0; j < inner.size();) {
                if (inner[j] != '<') {
                    ++j;
                    continue;
                }
                Attributes o;
                size_t at = j;
                // readTag has already moved j past the tag, so skipping a tag that is not an
                // option still makes progress.
                if (readTag(inner, j, o) != "option") continue;
                size_t close = lowerText(inner).find("</option", j);
                std::string label = htmlToText(inner.substr(j, close == std::string::npos ? std::string::npos : close - j));
                // An option without a value attribute sends its label. With "<option
                // value=1>One</option><option selected>Two</option>" first becomes "1" and chosen
                // becomes "Two", and "Two" is sent.
                std::string v = o.count("value") ? o["value"] : label;
                if (!have) first = v, have = true;
                if (o.count("selected")) chosen = v;
                (void)at;
            }
            page->nodes.push_back({Node::Field, "", "", "hidden", n, chosen.empty() ? first : chosen, form});
        } else if (name == "button") {
            flushText();
            std::string type = lowerText(attr("type"));
            const std::string label = innerText(html, i, "button");
            // A button with no type submits, as in HTML; other types have no effect here and get
            // no node.
            if (type.empty() || type == "submit")
                page->nodes.push_back({Node::Submit, label.empty() ? "提交" : label, "", "submit", attr("name"), attr("value"), form});
        } else if (name == "br" || name == "p" || name == "/p" || name == "div" || name == "/div" || name == "li" ||
                   name == "tr" || name == "table" || name == "/table" || name == "h1" || name == "h2" || name == "h3" ||
                   name == "/h1" || name == "/h2" || name == "/h3" || name == "label" || name == "/label" || name == "hr") {
            blockBreak();
        }
    }
    // Text after the last tag has nothing else to push it out.
    flushText();
    return page;
}

// Encodes for a form body or query: "a b&c" becomes "a+b%26c". Other characters are escaped byte
// by byte, so a two-byte UTF-8 letter C3 A9 becomes "%C3%A9". The loop variable is unsigned so
// that bytes above 127 give valid indexes into hex.
std::string formEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') out += char(c);
        else if (c == ' ') out += '+';
        else (out += '%', out += hex[c >> 4]) += hex[c & 15];
    }
    return out;
}

struct UrlParts {
    std::string scheme, host, path;  // host includes ":port"
};

// Leaves the parts empty when there is no "://", which callers use as the sign of a plain path.
// Scheme and host are lower-cased for comparison, and anything up to "@" is cut: "Me@Shop:8080"
// gives the host "shop:8080". The path keeps its case and its query.
UrlParts splitUrl(const std::string& url) {
    UrlParts u;
    size_t colon = url.find("://");
    if (colon == std::string::npos) return u;
    u.scheme = lowerText(url.substr(0, colon));
    size_t hostStart = colon + 3;
    size_t pathStart = url.find_first_of("/?#", hostStart);
    u.host = lowerText(url.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart));
    if (size_t at = u.host.rfind('@'); at != std::string::npos) u.host = u.host.substr(at + 1);
    u.path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    return u;
}

// Guards gAllowedHosts; the functions that touch the list take it first.
std::mutex gHostsMutex;
std::vector<std::string> gAllowedHosts;

bool isHttp(const std::string& url) {
    const std::string l = lowerText(url.substr(0, 8));
    return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

bool isLocal(const std::string& url) {
    return url.rfind("file://", 0) == 0 || (!url.empty() && url.find("://") == std::string::npos && url.find(':') == std::string::npos);
}

// Splits a folded "Set-Cookie" value (several joined by ", ") back into its cookies' name and
// value; attributes and dates are dropped.
std::vector<std::pair<std::string, std::string>> parseSetCookie(const std::string& folded) {
    // For "a=1; Expires=Wed, 09 Jun; Path=/, b=2" the first ", " is followed by "09 Jun", where a
    // blank comes before any "=", so the search goes on. The second is followed by "b=2", so the
    // text is split there, giving a=1 and b=2.
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start < folded.size()) {
        size_t next = folded.find(", ", start);
        // A ", " inside an Expires date is followed by text with a blank before any "=".
        while (next != std::string::npos) {
            size_t eq = folded.find('=', next + 2), semi = folded.find_first_of(" ;,", next + 2);
            if (eq != std::string::npos && (semi == std::string::npos || eq < semi)) break;
            next = folded.find(", ", next + 2);
        }
        std::string one = folded.substr(start, next == std::string::npos ? std::string::npos : next - start);
        std::string pair = one.substr(0, one.find(';'));
        // A piece with no "=" or with nothing before it is not a cookie and is skipped.
        if (size_t eq = pair.find('='); eq != std::string::npos && eq > 0) {
            auto trim = [](std::string s) {
                while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
                while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
                return s;
            };
            out.emplace_back(trim(pair.substr(0, eq)), trim(pair.substr(eq + 1)));
        }
        if (next == std::string::npos) break;
        start = next + 2;
    }
    return out;
}

// 4 x 1,048,576 = 4,194,304 bytes, the most that fetch() collects for one response.
constexpr size_t kMaxBody = 4u << 20;

}  // namespace

// Stored in lower case because splitUrl lower-cases the host it is compared with. An entry without
// a port admits the host on any port; one with a port admits that port alone.
void WebView::allowHost(const std::string& host) {
    std::lock_guard<std::mutex> lock(gHostsMutex);
    gAllowedHosts.push_back(lowerText(host));
}

void WebView::resetAllowedHostsForTesting() {
    std::lock_guard<std::mutex> lock(gHostsMutex);
    gAllowedHosts.clear();
}

// A network address passes when its host equals an entry added by allowHost or listed in the
// ui.web_hosts setting. Names are compared whole, so an entry does not cover its subdomains, and
// with no entries nothing passes.
bool WebView::isHostAllowed(const std::string& url) {
    if (!isHttp(url)) return false;
    const UrlParts u = splitUrl(url);
    if (u.host.empty()) return false;
    // Cuts the port off. A host ending in "]" is a bracketed IPv6 address without a port, whose
    // last colon belongs to the address, so it is left whole.
    const std::string bare = u.host.substr(0, u.host.rfind(':') == std::string::npos || u.host.back() == ']'
                                                  ? std::string::npos
                                                  : u.host.rfind(':'));
    std::vector<std::string> hosts;
    {
        // The list is copied so that the lock is not held while the settings are read.
        std::lock_guard<std::mutex> lock(gHostsMutex);
        hosts = gAllowedHosts;
    }
    const std::string setting = core::Settings::instance().get("ui.web_hosts", "");
    // Splits at commas and drops blanks: "Shop, news:8080" gives "shop" and "news:8080". Empty
    // parts are ignored.
    for (size_t p = 0; p <= setting.size();) {
        size_t comma = setting.find(',', p);
        std::string h = setting.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
        h.erase(std::remove_if(h.begin(), h.end(), [](unsigned char c) { return std::isspace(c); }), h.end());
        if (!h.empty()) hosts.push_back(lowerText(h));
        if (comma == std::string::npos) break;
        p = comma + 1;
    }
    for (const auto& h : hosts)
        if (h == u.host || h == bare) return true;
    return false;
}

// Turns a reference found in a page into a full address, trying the forms in order: absolute,
// other scheme, relative to a plain path, empty, "//host", "/path", "?query" and finally a
// relative path. The order matters, since each test relies on the earlier forms being gone.
std::string WebView::resolveUrl(const std::string& base, const std::string& ref) {
    std::string r = ref.substr(0, ref.find('#'));
    if (r.find("://") != std::string::npos && r.find("://") < r.find_first_of("/?")) return r;
    if (size_t colon = r.find(':'); colon != std::string::npos && colon < r.find_first_of("/?")) return r;  // mailto:, custom schemes
    const UrlParts b = splitUrl(base);
    if (b.scheme.empty()) {
        // A document given by its path: references are taken from its folder.
        if (!base.empty() && base[0] == '/' && !r.empty() && r[0] != '/') return base.substr(0, base.rfind('/') + 1) + r;
        return r;
    }
    const std::string origin = b.scheme + "://" + b.host;
    // An empty reference means the page itself, which is what a form without an action submits to.
    if (r.empty()) return base.substr(0, base.find('#'));
    if (r.rfind("//", 0) == 0) return b.scheme + ":" + r;
    if (r[0] == '/') return origin + r;
    // From the base path "/a/b/c?x" and the reference "../d?y=1", dir is "/a/b/" and the joined
    // path "/a/b/../d"; folding removes "b" and the result is "/a/d?y=1".
    std::string basePath = b.path.substr(0, b.path.find_first_of("?#"));
    if (r[0] == '?') return origin + basePath + r;
    std::string dir = basePath.substr(0, basePath.rfind('/') + 1);
    // Folds "." and ".." segments of the joined path.
    std::string joined = dir + r, query;
    // The query is set aside before folding, so slashes and dots inside it are left alone.
    if (size_t q = joined.find('?'); q != std::string::npos) query = joined.substr(q), joined.resize(q);
    std::vector<std::string> segs;
    size_t p = 1;
    while (p <= joined.size()) {
        size_t slash = joined.find('/', p);
        std::string seg = joined.substr(p, slash == std::string::npos ? std::string::npos : slash - p);
        if (seg == "..") {
            // A ".." above the root is ignored.
            if (!segs.empty()) segs.pop_back();
        } else if (seg != ".") {
            segs.push_back(seg);
        }
        if (slash == std::string::npos) break;
        p = slash + 1;
    }
    std::string path;
    for (const auto& s : segs) path += "/" + s;
    if (path.empty() || ((joined.size() > 1 && joined.back() == '/') && path.back() != '/')) path += "/";
    return origin + path + query;
}

WebView::WebView(Rect frame) : View(frame) { setBackgroundColor(Color::whiteColor()); }

WebView::~WebView() {
    if (mConnection) std::static_pointer_cast<core::UrlConnection>(mConnection)->cancel();
}

// The scroll view is added here because the view must already be owned by a shared_ptr. The show
// functions use mScroll without a check, so a WebView has to be made through ui::make or create.
// The mask makes the scroll view follow later size changes.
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

// The string is kept in mHtml, so reload() can show it again. baseUrl is not fetched; it becomes
// mUrl, against which links in the page are resolved.
void WebView::loadHTMLString(const std::string& html, const std::string& baseUrl) {
    mFromString = true;
    mHtml = html;
    start(baseUrl, WebNavigationType::Other);
}

void WebView::reload() { start(mUrl, WebNavigationType::Reload); }

void WebView::navigate(const std::string& url, WebNavigationType type) {
    mFromString = false;
    start(mUrl.empty() ? url : resolveUrl(mUrl, url), type);
}

// Raising the generation makes blocks already posted for the old load return without effect. The
// delegate is not told.
void WebView::stopLoading() {
    if (mConnection) std::static_pointer_cast<core::UrlConnection>(mConnection)->cancel();
    mConnection.reset();
    if (!mLoading) return;
    mLoading = false;
    ++mGeneration;
}

// The state is cleared before the delegate is called, so the delegate may start another load from
// inside the callback. Content already on screen stays.
void WebView::fail(int code, const std::string& why) {
    mLoading = false;
    mConnection.reset();
    if (auto d = delegate.lock()) d->webViewDidFailLoad(*this, code, why);
}

// The delegate is asked before stopLoading, so a refusal leaves the current load and page as they
// are. A string load is not put to it. The real work is posted, so a link or button that starts a
// load is not torn down while its own action is still running.
void WebView::start(const std::string& url, WebNavigationType type, const std::string& method, const std::string& body) {
    // Keeps the view alive if the delegate releases its last owner during a call.
    auto keep = shared_from_this();
    if (auto d = delegate.lock(); d && !mFromString && !d->webViewShouldStartLoad(*this, url, type)) return;
    stopLoading();
    // These are the navigations that come from the page's own content, as opposed to those asked
    // for by the app.
    const bool followed = type == WebNavigationType::LinkClicked || type == WebNavigationType::FormSubmitted ||
                          type == WebNavigationType::FormResubmitted;
    const std::string previous = mUrl;
    mUrl = url;
    mLoading = true;
    // Taken before the delegate hears of the start: if it begins another load in that call, the
    // number moves on and the block posted below for this one is dropped.
    const uint64_t gen = ++mGeneration;
    if (auto d = delegate.lock()) d->webViewDidStartLoad(*this);
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    if (!mFromString && isHttp(url)) {
        core::RunLoop::main().post([weak, gen, url, method, body] {
            if (auto w = weak.lock(); w && w->mGeneration == gen) w->fetch(gen, url, method, body, 0);
        });
        return;
    }
    // A page never reaches the file system by itself: only the document given to loadRequest is read.
    const bool refused = !mFromString && followed && isLocal(url) && url != previous;
    core::RunLoop::main().post([weak, gen, refused] {
        auto w = weak.lock();
        if (!w || gen != w->mGeneration || !w->mLoading) return;
        // Refusing here rather than in start() means that the delegate hears the failure after the
        // start it was told of.
        if (refused) return w->fail(kErrorFrameLoadInterrupted, "Frame load interrupted");
        w->finishLoad(gen);
    });
}

// Sends one request. A redirect calls it again with the same generation and a higher count, so the
// host check, the cookies and the size limit apply to each hop anew.
void WebView::fetch(uint64_t gen, const std::string& url, const std::string& method, const std::string& body,
                    int redirects) {
    if (!isHostAllowed(url)) return fail(kErrorNotConnected, "The Internet connection appears to be offline.");
    core::UrlRequest request;
    request.url = url;
    request.method = method;
    // Redirects are turned off in the connection so that onComplete sees them and can consult the
    // delegate first.
    request.allowRedirects = false;
    request.timeoutInterval = 30;
    request.setHeader("Accept", "text/html,text/plain;q=0.9,*/*;q=0.1");
    const std::string host = splitUrl(url).host;
    // Cookies are kept per host, port included, and sent joined as "a=1; b=2".
    if (auto it = mCookies.find(host); it != mCookies.end() && !it->second.empty()) {
        std::string cookie;
        for (const auto& [k, v] : it->second) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
        request.setHeader("Cookie", cookie);
    }
    if (method == "POST") {
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        request.setPostBody(core::Bytes(body.begin(), body.end()));
    }
    // Shared by the three callbacks, which keep it alive for as long as the connection holds them.
    struct State {
        core::UrlResponse response;
        std::string data;
        bool tooLarge = false;
    };
    auto state = std::make_shared<State>();
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    core::UrlConnection::Callbacks cb;
    cb.onResponse = [state](const core::UrlResponse& r) { state->response = r; };
    cb.onData = [state, weak](const uint8_t* d, size_t n) {
        if (state->tooLarge) return;
        // Tested before appending, so the buffer does not grow past kMaxBody; a body of exactly
        // that size is accepted.
        if (state->data.size() + n > kMaxBody) {
            state->tooLarge = true;
            if (auto w = weak.lock(); w && w->mConnection)
                std::static_pointer_cast<core::UrlConnection>(w->mConnection)->cancel();
            core::RunLoop::main().post([weak] {
                if (auto w = weak.lock(); w && w->mLoading) w->fail(core::UrlError::Unknown, "The page is too large.");
            });
            return;
        }
        state->data.append(reinterpret_cast<const char*>(d), n);
    };
    cb.onComplete = [weak, gen, state, url, method, body, redirects](int code) {
        auto w = weak.lock();
        // Drops the result of a load that was stopped, replaced or already failed.
        if (!w || gen != w->mGeneration || !w->mLoading) return;
        auto keep = w;
        // Cleared first, because a redirect below stores a new connection in the same member.
        w->mConnection.reset();
        if (code != 0) return w->fail(code, core::UrlError::describe(code));
        const auto& r = state->response;
        // Done before the redirect is followed, so a cookie set by a login answer goes out with
        // the next request to that host.
        if (auto it = r.headerFields.find("Set-Cookie"); it != r.headerFields.end())
            for (const auto& [k, v] : parseSetCookie(it->second)) w->mCookies[splitUrl(url).host][k] = v;
        const int status = r.statusCode;
        if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
            r.headerFields.count("Location")) {
            // The first request has count 0, so ten redirects are followed and the eleventh fails.
            if (redirects >= 10) return w->fail(core::UrlError::TooManyRedirects, core::UrlError::describe(core::UrlError::TooManyRedirects));
            const std::string next = resolveUrl(url, r.headerFields.at("Location"));
            if (auto d = w->delegate.lock(); d && !d->webViewShouldStartLoad(*w, next, WebNavigationType::Other))
                return w->fail(kErrorFrameLoadInterrupted, "Frame load interrupted");
            if (gen != w->mGeneration) return;  // the delegate started something else
            // Later links and form actions are resolved against the address the page really came
            // from.
            w->mUrl = next;
            if (!isHttp(next)) return w->fail(core::UrlError::UnsupportedUrl, core::UrlError::describe(core::UrlError::UnsupportedUrl));
            // 307 and 308 repeat the method and body; after 301, 302 and 303 the next request is a
            // GET without a body.
            const bool keepMethod = status == 307 || status == 308;
            return w->fetch(gen, next, keepMethod ? method : "GET", keepMethod ? body : "", redirects + 1);
        }
        std::string type;
        if (auto it = r.headerFields.find("Content-Type"); it != r.headerFields.end()) type = lowerText(it->second);
        w->mLoading = false;
        // Compares the start only, since a charset may follow the type. A response that names no
        // type is taken as HTML. The status is not looked at here, so the body of a 404 answer is
        // shown like any other page.
        if (type.rfind("text/html", 0) == 0 || type.rfind("application/xhtml", 0) == 0 || type.empty()) {
            w->showHtml(state->data);
        } else if (type.rfind("text/", 0) == 0) {
            w->showText(state->data);
        } else {
            return w->fail(kErrorCannotShow, "Frame load interrupted");
        }
        if (auto d = w->delegate.lock()) d->webViewDidFinishLoad(*w);
    };
    auto connection = core::UrlConnection::start(request, cb);
    mConnection = connection;
}

// The scroll view owns its subviews too, so dropping the member alone would leave the old content
// on screen. The three show functions begin here, so at most one kind of content exists at a time.
void WebView::clearContent() {
    if (mText) mText->removeFromSuperview(), mText.reset();
    if (mImage) mImage->removeFromSuperview(), mImage.reset();
    if (mPageView) mPageView->removeFromSuperview(), mPageView.reset();
    mPage.reset();
}

// The label gets its frame and the scroll view its content size in layoutSubviews, hence the
// setNeedsLayout at the end.
void WebView::showText(const std::string& text) {
    clearContent();
    mText = Label::create();
    mText->setBackgroundColor(Color::clear());
    mText->setNumberOfLines(0);
    mText->setLineBreakMode(LineBreak::WordWrap);
    mText->setFont(Font::system(14));
    mText->setText(text);
    mScroll->addSubview(mText);
    setNeedsLayout();
}

void WebView::showPicture(PicturePtr picture) {
    clearContent();
    mImage = ImageView::create(mScroll->bounds());
    mImage->setContentMode(ContentMode::AspectFit);
    mImage->setImage(picture);
    mScroll->addSubview(mImage);
    // Content as large as the scroll view itself: the picture is fitted into the visible area
    // instead of being scrolled.
    mScroll->setContentSize(mScroll->bounds().size);
    setNeedsLayout();
}

// Stacks the nodes from top to bottom with y as the running position. A page with one link and one
// field puts the link at 8 and the field at 8 + 30 = 38, ends at 75 and gets a height of 83.
// Positions come from the width at this moment; layoutSubviews places only plain text and
// pictures.
void WebView::showHtml(const std::string& html) {
    clearContent();
    mPage = parsePage(html);
    mPageView = View::create(Rect(0, 0, bounds().width(), 0));
    mPageView->setBackgroundColor(Color::clear());
    mScroll->addSubview(mPageView);
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    const double width = bounds().width() - 16;
    double y = 8;
    mPage->fields.assign(mPage->nodes.size(), nullptr);
    for (size_t i = 0; i < mPage->nodes.size(); ++i) {
        const auto& n = mPage->nodes[i];
        switch (n.kind) {
        // Takes no room, since each node drawn already starts on a line of its own.
        case Page::Node::Break: break;
        case Page::Node::Text: {
            auto label = Label::create();
            label->setBackgroundColor(Color::clear());
            label->setNumberOfLines(0);
            label->setLineBreakMode(LineBreak::WordWrap);
            label->setFont(Font::system(14));
            label->setText(n.text);
            const double h = gfx::measureText(n.text, label->font(), width, 0).height;
            label->setFrame(Rect(8, y, width, h));
            mPageView->addSubview(label);
            y += h + 6;
            break;
        }
        case Page::Node::Link: {
            auto link = Button::buttonWithType(ButtonType::Custom);
            // As wide as its text, so it starts at the left margin like the text around it.
            const double w = std::min(width, gfx::measureText(n.text, link->titleLabel()->font(), width, 1).width + 8);
            link->setFrame(Rect(8, y, w, 24));
            link->setTitle(n.text, Normal);
            link->setTitleColor(Color::rgb255(0, 80, 200), Normal);
            const std::string href = n.href;
            // The action is held by a button inside this view, so it captures the view weakly to
            // avoid a cycle, and copies href because the page can be replaced.
            link->addAction([weak, href](Control&) {
                if (auto w = weak.lock()) w->navigate(href, WebNavigationType::LinkClicked);
            }, TouchUpInside);
            mPageView->addSubview(link);
            y += 30;
            break;
        }
        case Page::Node::Field: {
            // Leaves the entry in fields null, so submit() falls back to the value stored in the
            // node.
            if (n.type == "hidden") break;
            auto field = TextField::create(Rect(8, y, width, 31));
            field->borderStyle = TextBorderStyle::RoundedRect;
            field->secureTextEntry = n.type == "password";
            field->setPlaceholder(n.text.empty() ? n.name : n.text);
            field->setText(n.value);
            mPageView->addSubview(field);
            mPage->fields[i] = field;
            y += 37;
            break;
        }
        case Page::Node::Submit: {
            auto button = Button::buttonWithType(ButtonType::RoundedRect);
            button->setFrame(Rect(8, y, std::min(width, 140.0), 36));
            button->setTitle(n.text, Normal);
            const long form = n.form;
            // Passes its own node index as the submitter, so that its name and value are sent and
            // those of other buttons are not. Outside a form the button does nothing.
            button->addAction([weak, form, i](Control&) {
                if (auto w = weak.lock(); w && form >= 0) w->submit(size_t(form), long(i));
            }, TouchUpInside);
            mPageView->addSubview(button);
            y += 42;
            break;
        }
        }
    }
    // The height is known only now, after the last node; the page view was created with height 0.
    mPageView->setFrame(Rect(0, 0, bounds().width(), y + 8));
    mScroll->setContentSize({bounds().width(), y + 8});
}

// Sets the first field with that name, hidden ones included, and returns false when there is none.
// Both copies are written because submit() prefers the text of the shown field over the node's
// value.
bool WebView::setFormValue(const std::string& name, const std::string& value) {
    if (!mPage) return false;
    for (size_t i = 0; i < mPage->nodes.size(); ++i) {
        auto& n = mPage->nodes[i];
        if (n.kind != Page::Node::Field || n.name != name) continue;
        n.value = value;
        if (mPage->fields[i]) mPage->fields[i]->setText(value);
        return true;
    }
    return false;
}

// Acts as if the first submit button of the form had been pressed; with no such button, -1 matches
// no node and no button is sent.
void WebView::submitForm(size_t formIndex) {
    if (!mPage) return;
    for (size_t i = 0; i < mPage->nodes.size(); ++i)
        if (mPage->nodes[i].kind == Page::Node::Submit && mPage->nodes[i].form == long(formIndex))
            return submit(formIndex, long(i));
    submit(formIndex, -1);
}

// Sends the form's named nodes in page order. With "a b" typed into q and a pressed button go of
// value 1, the query is "q=a+b&go=1".
void WebView::submit(size_t formIndex, long submitter) {
    if (!mPage || formIndex >= mPage->forms.size()) return;
    auto keep = shared_from_this();
    std::string query;
    for (size_t i = 0; i < mPage->nodes.size(); ++i) {
        const auto& n = mPage->nodes[i];
        if (n.form != long(formIndex) || n.name.empty()) continue;
        if (n.kind == Page::Node::Submit && long(i) != submitter) continue;
        // What the user typed lives in the text field; the node still holds the value from the
        // page.
        const std::string value = mPage->fields[i] ? mPage->fields[i]->text() : n.value;
        query += (query.empty() ? "" : "&") + formEncode(n.name) + "=" + formEncode(value);
    }
    const auto& f = mPage->forms[formIndex];
    std::string action = resolveUrl(mUrl, f.action);
    if (f.method == "post") {
        mFromString = false;
        start(action, WebNavigationType::FormSubmitted, "POST", query);
    } else {
        // A GET form replaces any query in its action: "/find?x=1" with q=a becomes "/find?q=a".
        // Any method other than "post" takes this way.
        action = action.substr(0, action.find('?')) + "?" + query;
        mFromString = false;
        start(action, WebNavigationType::FormSubmitted);
    }
}

// Completes string and local loads and rejects other schemes. Each path ends in either one failure
// or one finish call to the delegate, with mLoading already false.
void WebView::finishLoad(uint64_t generation) {
    if (generation != mGeneration || !mLoading) return;
    auto keep = shared_from_this();
    mLoading = false;
    if (mFromString) {
        showHtml(mHtml);
        if (auto d = delegate.lock()) d->webViewDidFinishLoad(*this);
        return;
    }
    std::string path = mUrl;
    if (isHttp(path) || !isLocal(path)) return fail(core::UrlError::UnsupportedUrl, core::UrlError::describe(core::UrlError::UnsupportedUrl));
    if (path.rfind("file://", 0) == 0) path = path.substr(7);
    std::string ext = core::files::pathExtension(path);
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const char* textKinds[] = {"txt", "text", "log", "csv", "json", "xml", "md", "ini", "c", "h", "cpp", "java", "js", "css"};
    if (!core::files::isRegularFile(path)) return fail(kErrorCannotShow, "The file cannot be read.");
    // The picture test comes first, so the extension matters only for files that are not pictures.
    if (auto info = gfx::Image::probeFile(path)) {
        // Measured first: a picture over the budget is decoded reduced.
        auto picture = Picture::fromFile(path, gfx::Image::DecodeOptions{true, gfx::Image::largeImagePixelBudget()});
        if (!picture) return fail(kErrorCannotShow, "Frame load interrupted");
        showPicture(picture);
    } else {
        auto bytes = core::files::readFile(path);
        if (!bytes) return fail(kErrorCannotShow, "The file cannot be read.");
        if (ext == "html" || ext == "htm" || ext == "xhtml") {
            showHtml(core::toString(*bytes));
        } else if (std::find_if(std::begin(textKinds), std::end(textKinds), [&](const char* k) { return ext == k; }) !=
                   std::end(textKinds)) {
            showText(core::toString(*bytes));
        } else {
            // Unknown kinds are refused rather than shown as text.
            return fail(kErrorCannotShow, "Frame load interrupted");
        }
    }
    if (auto d = delegate.lock()) d->webViewDidFinishLoad(*this);
}

// Leaves a margin of 8 on each side: at a width of 320 the text wraps at 304, and the content is
// 16 higher than the measured text so that it can scroll past the lower margin.
void WebView::layoutSubviews() {
    const Rect b = bounds();
    if (mText) {
        Size s = gfx::measureText(mText->text(), mText->font(), b.width() - 16, 0);
        mText->setFrame(Rect(8, 8, b.width() - 16, s.height));
        mScroll->setContentSize({b.width(), s.height + 16});
    }
    if (mImage) mImage->setFrame(Rect(0, 0, b.width(), b.height()));
}

// Gives the plain text, or the words of text runs and links, one per line. Fields and buttons are
// left out, and a picture or an empty view gives an empty string.
std::string WebView::shownText() const {
    if (mText) return mText->text();
    if (!mPage) return std::string();
    std::string out;
    for (const auto& n : mPage->nodes) {
        if (n.kind == Page::Node::Text || n.kind == Page::Node::Link) out += (out.empty() ? "" : "\n") + n.text;
    }
    return out;
}

}  // namespace ui
