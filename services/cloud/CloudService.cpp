/*
 * Runs the HTTP side of the service: it admits or refuses requests, reads bodies, applies the
 * faults that tests ask for, dispatches portal commands and journals the exchange. A request
 * passes the pre-routing handler (admission, then path faults), then its route, then the logger,
 * which calls record(). Thread-local notes and body copies carry what a route learned to record(),
 * which relies on the three running on the same worker thread. Portal commands come in as sealed
 * XML, go to handlers in mCommands, and are answered sealed with the same session key.
 */
#include "services/cloud/CloudService.h"

#include <malloc.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <filesystem>

#include "services/cloud/Envelope.h"
#include "services/cloud/PrivateFiles.h"

namespace cloudsvc {
namespace {

// Facts a route leaves for the journal through noteForJournal. Workers serve many requests, so the
// pre-routing handler empties the notes before each one and record() empties them again after use.
thread_local nlohmann::json tJournalNotes;
// The body a post() route read, for the journal (httplib's own request holds none then).
thread_local std::optional<std::string> tJournalBody;
// The body's full length, kept apart because tJournalBody holds no more than the first
// kJournalBodyMax bytes.
thread_local size_t tJournalBodySize = 0;

constexpr size_t kJournalBodyMax = 1024 * 1024;

// The last test takes in the whole 127.x.x.x block; the mapped form is how an IPv4 client can
// appear on an IPv6 socket.
bool isLoopback(const std::string& addr) {
    return addr == "127.0.0.1" || addr == "::1" || addr == "::ffff:127.0.0.1" || addr.rfind("127.", 0) == 0;
}

// Reads the lead byte to learn how many continuation bytes (10xxxxxx) must follow: 0xC3 starts
// with 110 and needs one, 0xE2 starts with 1110 and needs two. A zero byte is refused as well, so
// text holding one is treated as binary. Empty text is valid.
bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0) return false;
        size_t n = 0;
        if (c < 0x80)
            n = 0;
        else if ((c >> 5) == 6)
            n = 1;
        else if ((c >> 4) == 14)
            n = 2;
        else if ((c >> 3) == 30)
            n = 3;
        else
            return false;
        // Refuses a character cut off at the end of the text, which also keeps the loop below
        // inside the string.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

// Three bytes become four characters of 6 bits each, and a rest of one or two bytes is padded with
// "=". The single byte "M" (77) becomes 19 and 16, giving "TQ==".
std::string base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    if (i + 1 == in.size()) {
        uint32_t v = uint8_t(in[i]) << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

// The size is that of the whole body while the text is cut, so a reader can tell when something
// was left out. When the cut falls inside a character, the text no longer passes validUtf8 and is
// kept as base64.
void putBody(nlohmann::json& entry, const std::string& key, const std::string& body, size_t size) {
    entry[key + "_size"] = size;
    std::string cut = body.substr(0, kJournalBodyMax);
    if (validUtf8(cut))
        entry[key] = cut;
    else
        entry[key + "_base64"] = base64(cut);
}

// The journal holds bytes from outside (headers, cookies, form fields, documents): every text
// that is not UTF-8, key or value, becomes {"base64": ...} (a key "base64:..."), so the journal
// is always valid JSON.
nlohmann::json jsonSafe(const nlohmann::json& v) {
    if (v.is_string()) {
        const std::string& t = v.get_ref<const std::string&>();
        if (validUtf8(t)) return v;
        return nlohmann::json{{"base64", base64(t)}};
    }
    if (v.is_object()) {
        // Built anew, since a key cannot be changed in place; values are handled by recursion, so
        // nested texts are converted too.
        nlohmann::json out = nlohmann::json::object();
        for (auto it = v.begin(); it != v.end(); ++it) {
            std::string key = validUtf8(it.key()) ? it.key() : "base64:" + base64(it.key());
            out[key] = jsonSafe(it.value());
        }
        return out;
    }
    if (v.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& e : v) out.push_back(jsonSafe(e));
        return out;
    }
    return v;
}

// The replace handler swaps invalid bytes for the replacement character, where the default one
// would throw.
std::string dumpSafe(const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// Compares the beginning only, so a type followed by "; charset=utf-8" still counts as a form.
bool isFormBody(const httplib::Request& req) {
    return req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0;
}

// Answers without reading the body. The connection has to close, because the unread bytes would
// otherwise be taken for the next request on it.
void refuse(httplib::Response& res, int status) {
    res.status = status;
    res.set_header("Connection", "close");
    HttpServer::closeAfterAnswer();
}

}  // namespace

// Members are built in the order the class declares them, and mJournal reads mOptions, so mOptions
// must stay declared before it. The data folder is made before the store opens its database there.
// The built-in routes and commands go in before the modules, and the demo account comes last
// because it needs the store.
CloudService::CloudService(Options options) : mOptions(std::move(options)), mJournal(mOptions.journalMaxBytes) {
    std::error_code ec;
    makePrivateDirs(mOptions.dataDir);
    mAccounts = std::make_unique<AccountStore>(mOptions.dataDir);
    // httplib keeps a worker on a connection for as long as it stays open, so 48 connections are
    // served at a time. The short keep-alive below frees a worker from an idle client after 5
    // seconds.
    mServer.new_task_queue = [] { return new httplib::ThreadPool(48); };
    mServer.set_keep_alive_timeout(5);
    mServer.set_read_timeout(30, 0);
    mServer.setHeadDeadline(std::chrono::milliseconds(mOptions.headDeadlineMs));
    // Routes hold bodies to their own limits (admitBody, post); this one only lets the largest,
    // a streamed upload, through the library.
    mServer.set_payload_max_length(kUploadBodyLimit);
    installRoutes();
    installModules(*this);
    if (mOptions.seedDemo) seedDemo();
}

CloudService::~CloudService() { stop(); }

// Gives false when the store did not open or the address could not be bound. Binding happens on
// the caller's thread, so such a failure is known before the listener thread starts, and mPort is
// set by then.
bool CloudService::start() {
    if (!mAccounts->isOpen()) return false;
    // Port 0 asks the system for a free port, and mPort then holds the one it chose.
    if (mOptions.port == 0) {
        mPort = mServer.bind_to_any_port(mOptions.host);
        if (mPort <= 0) return false;
    } else {
        if (!mServer.bind_to_port(mOptions.host, mOptions.port)) return false;
        mPort = mOptions.port;
    }
    // The library listens with a backlog of 5: a burst of connections would see refused or
    // retried handshakes for seconds.
    mServer.setListenBacklog(kListenBacklog);
    mListener = std::thread([this] { mServer.listen_after_bind(); });
    // A stop() that came before the listener was running would be lost (the server would then
    // listen for ever), so start() returns only once it runs.
    for (int i = 0; i < 5000 && !mServer.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// mStopping is set under the mutex that pause() waits with, so a waiting worker cannot miss the
// wake-up. Delays have to end before the join, since the listener cannot finish while workers
// sleep in them. A second call does no harm, as joinable() is false by then; the destructor relies
// on that.
void CloudService::stop() {
    {
        std::lock_guard<std::mutex> lock(mStopMutex);
        mStopping = true;
    }
    mStopCv.notify_all();
    mServer.stop();
    if (mListener.joinable()) mListener.join();
}

// True when the full time passed, false when the service is stopping. The predicate guards against
// stray wake-ups and returns at once if stop() came first.
bool CloudService::pause(int ms) {
    std::unique_lock<std::mutex> lock(mStopMutex);
    return !mStopCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return mStopping; });
}

// Registering a type again replaces its handler and options. The lock allows this while requests
// are being served.
void CloudService::registerCommand(const std::string& type, PortalHandler handler, CommandOptions options) {
    std::lock_guard<std::mutex> lock(mCommandsMutex);
    mCommands[type] = Command{std::move(handler), options};
}

// Registers a route whose body is read here, under a limit and a shared memory budget, and then
// passed on in Request::body. The pattern goes into mBodyRoutes too, where admitBody finds the
// limit before any of the body is read. The budget is reserved from the declared length, so a
// request that finds no room gets a 503 without its body being read.
void CloudService::post(const std::string& pattern, httplib::Server::Handler handler, size_t maxBytes, BodyFrom from) {
    {
        std::lock_guard<std::mutex> lock(mBodyRoutesMutex);
        mBodyRoutes.push_back({std::regex(pattern), maxBytes, false, from});
    }
    mServer.Post(pattern, [this, handler = std::move(handler), maxBytes](const httplib::Request& req, httplib::Response& res,
                                                                         const httplib::ContentReader& reader) {
        // The library would parse a multipart body into parts; no client of this service sends one.
        if (req.is_multipart_form_data()) return refuse(res, 415);
        // admitBody let only a declared length up to maxBytes through.
        uint64_t length = 0;
        // A missing or unreadable length leaves 0, which reserves nothing.
        try {
            length = std::stoull(req.get_header_value("Content-Length"));
        } catch (...) {
        }
        const size_t declared = static_cast<size_t>(std::min<uint64_t>(length, maxBytes));
        if (!takeBodyBudget(declared)) {
            res.set_header("Retry-After", "1");
            return refuse(res, 503);
        }
        std::string body;
        body.reserve(declared);
        bool over = false;
        bool whole = reader([&](const char* data, size_t n) {
            // body never grows beyond maxBytes, so the subtraction cannot wrap, while adding n to
            // the size first could overflow.
            if (n > maxBytes - body.size()) {
                over = true;
                return false;
            }
            body.append(data, n);
            return true;
        });
        // The reservation is returned before the refusal. Too many bytes give 413, a body that
        // broke off gives 400.
        if (over || !whole) {
            giveBodyBudget(declared);
            return refuse(res, over ? 413 : 400);
        }
        // Copied before the body is moved into the request below. record() runs after the handler
        // and sees the library's own request, which has no body.
        tJournalBodySize = body.size();
        tJournalBody = body.substr(0, kJournalBodyMax);
        // The request from the library is const, so the handler gets a copy with the body filled
        // in.
        httplib::Request withBody = req;
        withBody.body = std::move(body);
        handler(withBody, res);
        // Frees the body's memory before the budget is returned: giveBodyBudget may trim the heap,
        // and memory still held by withBody could not go back to the system.
        withBody.body.clear();
        withBody.body.shrink_to_fit();
        giveBodyBudget(declared);
    });
}

bool CloudService::takeBodyBudget(size_t n) {
    std::lock_guard<std::mutex> lock(mBudgetMutex);
    // mBodyBytesInFlight never exceeds kBodyBudget, so the subtraction cannot wrap. Exactly the
    // remaining room is still granted.
    if (n > kBodyBudget - mBodyBytesInFlight) return false;
    mBodyBytesInFlight += n;
    return true;
}

// n must be the number that takeBodyBudget granted, otherwise the counter drifts.
void CloudService::giveBodyBudget(size_t n) {
    bool idle;
    {
        std::lock_guard<std::mutex> lock(mBudgetMutex);
        mBodyBytesInFlight -= n;
        // Decided under the lock but acted on after it, so other requests need not wait while the
        // heap is trimmed.
        idle = mBodyBytesInFlight == 0;
    }
    // Each worker frees into an allocator arena of its own, which keeps what it once held: a
    // burst of large bodies would stay as resident memory for good. Once no body is in flight
    // the free pages go back to the system.
    if (idle && n >= kSmallBodyLimit) malloc_trim(0);
}

// For routes that read their body piece by piece. The rule is marked as such, which makes
// admitBody accept a chunked body. Neither the memory budget nor tJournalBody is used here, so the
// journal shows just what req.body holds.
void CloudService::postStreaming(const std::string& pattern, httplib::Server::HandlerWithContentReader handler,
                                 uint64_t maxBytes) {
    {
        std::lock_guard<std::mutex> lock(mBodyRoutesMutex);
        mBodyRoutes.push_back({std::regex(pattern), maxBytes, true, BodyFrom::Anyone});
    }
    mServer.Post(pattern, std::move(handler));
}

// The first matching pattern wins, so the order of registration counts where patterns overlap. The
// regex has to match the whole path. A path without a rule gets the defaults of BodyRule.
CloudService::BodyRule CloudService::bodyRuleOf(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mBodyRoutesMutex);
    for (const auto& r : mBodyRoutes)
        if (std::regex_match(path, r.pattern)) return {r.limit, r.readsInPieces, r.from};
    return {};
}

// Judges a body from the request head alone: method, then framing, then declared length, then
// membership. On refusal the answer is already set and the caller must not go on to the route. It
// runs from both the pre-routing and the "100 Continue" handler, so it must not change any state
// of the service.
bool CloudService::admitBody(const httplib::Request& req, httplib::Response& res) const {
    const std::string& m = req.method;
    std::string length = req.get_header_value("Content-Length");
    bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
    bool hasBody = chunked || (!length.empty() && length != "0");
    if (!hasBody) return true;
    if (m != "POST" && m != "PUT" && m != "PATCH" && m != "DELETE") return true;  // the library does not read it
    if (m != "POST") {
        refuse(res, 405);
        return false;
    }
    BodyRule rule = bodyRuleOf(req.path);
    // A chunked body declares no length, so nothing could be reserved for it in post(); 411 asks
    // the client to send one.
    if (chunked && !rule.readsInPieces) {
        refuse(res, 411);
        return false;
    }
    if (!chunked) {
        uint64_t declared = 0;
        // The largest 64-bit number has 20 digits, so longer texts are refused outright. A
        // 20-digit number above 18446744073709551615 makes stoull throw and is refused too.
        // Testing the digits first matters because stoull would accept a sign or leading blanks.
        bool number = !length.empty() && length.size() <= 20 &&
                      length.find_first_not_of("0123456789") == std::string::npos;
        if (number) {
            try {
                declared = std::stoull(length);
            } catch (...) {
                number = false;
            }
        }
        if (!number) {
            refuse(res, 400);
            return false;
        }
        if (declared > rule.limit) {
            refuse(res, 413);
            return false;
        }
        // Only a member may make the service hold a large body: the session is checked from
        // the head, before a byte of the body is read.
        if (rule.from == BodyFrom::Members && declared > kSmallBodyLimit) {
            auto cookies = cookiesOf(req);
            auto key = cookies.find("sessionid");
            if (key == cookies.end() || key->second.empty() || !mAccounts->memberSession(key->second)) {
                refuse(res, 401);
                return false;
            }
        }
    }
    return true;
}

// The shared entry check: administration paths answer to this machine alone, and that is settled
// before the body rules are looked at.
bool CloudService::admitRequest(const httplib::Request& req, httplib::Response& res) const {
    if (req.path.rfind("/_admin/", 0) == 0 && !isLoopback(req.remote_addr)) {
        refuse(res, 403);
        return false;
    }
    return admitBody(req, res);
}

void CloudService::seedDemo() {
    // The data folder outlives a run, so the account may be there from an earlier start and then
    // keeps its state.
    if (mAccounts->findByName(kDemoAccount)) return;
    mAccounts->createAccount(kDemoAccount, 3, "Demo", envelope::md5Hex(envelope::md5Hex(kDemoPassword)));
}

// Splits "a=1; b=2" at the semicolons, drops the blanks before a name and cuts at the first "=",
// so a value may contain more of them. Parts without "=" are skipped, and a later cookie of the
// same name replaces the earlier one.
std::map<std::string, std::string> CloudService::cookiesOf(const httplib::Request& req) {
    std::map<std::string, std::string> out;
    auto range = req.headers.equal_range("Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        const std::string& text = it->second;
        size_t pos = 0;
        while (pos <= text.size()) {
            size_t end = text.find(';', pos);
            if (end == std::string::npos) end = text.size();
            std::string part = text.substr(pos, end - pos);
            size_t a = part.find_first_not_of(' ');
            if (a != std::string::npos) {
                part = part.substr(a);
                size_t eq = part.find('=');
                if (eq != std::string::npos) out[part.substr(0, eq)] = part.substr(eq + 1);
            }
            pos = end + 1;
        }
    }
    return out;
}

// Leaves names and values encoded as they came; callers decode what they need. For a repeated name
// the first value stays, since emplace does not overwrite: "a=1&b&a=2" gives a as "1" and b as
// empty.
std::map<std::string, std::string> CloudService::rawFormFields(const std::string& body) {
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t end = body.find('&', pos);
        if (end == std::string::npos) end = body.size();
        std::string part = body.substr(pos, end - pos);
        size_t eq = part.find('=');
        if (eq != std::string::npos)
            out.emplace(part.substr(0, eq), part.substr(eq + 1));
        else if (!part.empty())
            out.emplace(part, "");
        // At the last part end equals the body's size, so pos becomes size + 1 and ends the loop.
        // The same step ends the loop in cookiesOf.
        pos = end + 1;
    }
    return out;
}

// A "%" without two hex digits after it is kept as it stands. "+" is not turned into a blank; a
// caller that reads form data has to do that beforehand.
std::string CloudService::percentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Works on bytes, so a character outside ASCII becomes several groups: the two bytes C3 A9 give
// "%C3%A9". Letters, digits and "-_.~" pass unchanged.
std::string CloudService::percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Gives nullopt for a missing cookie, an empty one, or a session the store does not know.
std::optional<MemberSession> CloudService::memberFromRequest(const httplib::Request& req) {
    auto cookies = cookiesOf(req);
    auto it = cookies.find("sessionid");
    if (it == cookies.end() || it->second.empty()) return std::nullopt;
    return mAccounts->memberSession(it->second);
}

void CloudService::addFault(Fault fault) {
    std::lock_guard<std::mutex> lock(mFaultsMutex);
    mFaults.push_back(std::move(fault));
}

void CloudService::clearFaults() {
    std::lock_guard<std::mutex> lock(mFaultsMutex);
    mFaults.clear();
    // The refused-login code shares mFaultsMutex with the fault list, and clearing faults resets
    // it too.
    mRefusedLogin.reset();
}

// Finds the first fault that fits, in the order they were added. A match starting with "/" also
// hits longer paths, so "/check/" fits "/check/abc", while other texts must equal the key. Path
// faults and command faults share this list: the pre-routing handler asks with the path,
// handlePortal with the command type.
std::optional<Fault> CloudService::takeFault(const std::string& key, const std::string& document) {
    std::lock_guard<std::mutex> lock(mFaultsMutex);
    for (auto it = mFaults.begin(); it != mFaults.end(); ++it) {
        bool hit = it->match == key || (!it->match.empty() && it->match[0] == '/' && key.rfind(it->match, 0) == 0);
        if (!hit) continue;
        // A fault tied to a text is passed over without being counted when the document lacks it,
        // as for the pre-routing handler, which hands over no document.
        if (!it->documentContains.empty() && document.find(it->documentContains) == std::string::npos) continue;
        Fault f = *it;
        // times counts the uses left: 2 goes to 1, then to 0, where the fault is removed. Zero or
        // a negative number stays for good. The copy is taken first because erase ends the
        // element's life.
        if (it->times > 0 && --it->times == 0) mFaults.erase(it);
        return f;
    }
    return std::nullopt;
}

void CloudService::setRefusedLogin(std::optional<int> code) {
    std::lock_guard<std::mutex> lock(mFaultsMutex);
    mRefusedLogin = code;
}

std::optional<int> CloudService::refusedLogin() const {
    std::lock_guard<std::mutex> lock(mFaultsMutex);
    return mRefusedLogin;
}

// True means the request goes on, false that res already holds the answer. A delay comes first and
// can be combined with a drop or a status; a drop wins over a status. commandStatus is not handled
// here: handlePortal puts it into the reply document.
bool CloudService::applyFault(const Fault& fault, httplib::Response& res) {
    noteForJournal("fault", fault.match);
    if (fault.delayMs > 0 && !pause(fault.delayMs)) {
        res.status = 503;
        res.set_header("Connection", "close");
        return false;
    }
    if (fault.drop) {
        // Headers of a good answer, a little of the body, then the connection goes.
        res.status = 200;
        res.set_header("Connection", "close");
        // Promises 1000 bytes but writes 7, and returning false then makes the library break off,
        // so the client sees a body that ends too early.
        res.set_content_provider(
            1000, "application/octet-stream",
            [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0) sink.write("partial", 7);
                return false;
            });
        return false;
    }
    if (fault.httpStatus > 0) {
        res.status = fault.httpStatus;
        res.set_content("", "text/plain");
        return false;
    }
    return true;
}

void CloudService::noteForJournal(const std::string& key, const nlohmann::json& value) { tJournalNotes[key] = value; }

// Builds one journal entry from the request, the response and the notes the route left. Secret
// fields are marked as the parts are gathered, and jsonSafe runs last, over the finished entry.
void CloudService::record(const httplib::Request& req, const httplib::Response& res) {
    nlohmann::json e;
    e["method"] = req.method;
    e["path"] = req.path;
    std::string target = req.target;
    size_t q = target.find('?');
    // Secrets are marked while the texts are still the bytes that arrived (a body that is not
    // UTF-8 is kept as base64, where a secret could no longer be found).
    e["query"] = q == std::string::npos ? "" : mJournal.redactForm(target.substr(q + 1));
    nlohmann::json params = nlohmann::json::object();
    for (auto& [k, v] : req.params) params[k] = ServiceJournal::isSecretField(k) ? mJournal.mark(v) : v;
    // A form body read by post() is journalled as the library would have parsed it.
    if (tJournalBody && req.method == "POST" && isFormBody(req)) {
        for (auto& [k, v] : rawFormFields(*tJournalBody)) {
            std::string value = v;
            // "+" must become a blank before the percent groups are decoded, otherwise a real plus
            // sent as "%2B" would turn into a blank as well.
            std::replace(value.begin(), value.end(), '+', ' ');
            const std::string key = percentDecode(k);
            params[key] = ServiceJournal::isSecretField(key) ? mJournal.mark(v) : percentDecode(value);
        }
    }
    e["params"] = params;
    nlohmann::json headers = nlohmann::json::object();
    for (auto& [k, v] : req.headers) {
        // The library adds these four itself to describe the connection; the client did not send
        // them.
        if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
        const std::string value = k == "Cookie" ? mJournal.redactCookieHeader(v) : v;
        // A header sent more than once is joined into one text, because the JSON object holds one
        // value per name.
        if (headers.contains(k))
            headers[k] = headers[k].get<std::string>() + ", " + value;
        else
            headers[k] = value;
    }
    e["headers"] = headers;
    nlohmann::json cookies = nlohmann::json::object();
    for (auto& [k, v] : cookiesOf(req)) cookies[k] = ServiceJournal::isSecretField(k) ? mJournal.mark(v) : v;
    e["cookies"] = cookies;
    // Every route reads its form fields from the raw body whatever its declared type, so every
    // body is read as a form here too.
    if (tJournalBody)
        putBody(e, "body", mJournal.redactForm(*tJournalBody), tJournalBodySize);
    else
        putBody(e, "body", mJournal.redactForm(req.body.substr(0, kJournalBodyMax)), req.body.size());
    tJournalBody.reset();
    e["remote"] = req.remote_addr;
    e["status"] = res.status;
    // Notes go in last, so one with the name of a field above would replace it. Documents and the
    // disk session are redacted here because the routes note them in full.
    for (auto& [k, v] : tJournalNotes.items()) {
        if ((k == "plain" || k == "reply") && v.is_string())
            e[k] = mJournal.redactDocument(v.get<std::string>());
        else if (k == "disk_session" && v.is_string())
            e[k] = mJournal.mark(v.get<std::string>());
        else
            e[k] = v;
    }
    tJournalNotes = nlohmann::json::object();
    mJournal.add(jsonSafe(e));
}

nlohmann::json CloudService::journal(uint64_t since) const { return mJournal.entries(since); }

void CloudService::clearJournal() { mJournal.clear(); }

size_t CloudService::journalBytes() const { return mJournal.bytes(); }

void CloudService::installRoutes() {
    // Runs before a route is chosen. The notes are emptied first, since applyFault below may
    // already write one for this request.
    mServer.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        HttpServer::headComplete();
        tJournalNotes = nlohmann::json::object();
        tJournalBody.reset();
        if (!admitRequest(req, res)) return httplib::Server::HandlerResponse::Handled;
        // Administration calls skip the faults, so a test can still clear a fault whose path would
        // match everything.
        if (req.path.rfind("/_admin/", 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
        if (auto fault = takeFault(req.path)) {
            if (!applyFault(*fault, res)) return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // A client that waits for "100 Continue" learns of a refusal before it sends the body.
    mServer.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
        // The status set by refuse() goes back in place of 100, so both handlers give the same
        // verdict.
        return admitRequest(req, res) ? 100 : res.status;
    });
    mServer.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        // Calls that read or steer the service stay out of the journal, so fetching the journal
        // does not add to it.
        if (req.path.rfind("/_admin/", 0) == 0) return;
        record(req, res);
    });
    installAdminRoutes();
    installMemberRoutes();
    installPortalRoutes();
    installUserCenterCommands();
}

void CloudService::installAdminRoutes() {
    auto json = [](httplib::Response& res, const nlohmann::json& j) { res.set_content(dumpSafe(j), "application/json"); };
    // An empty body counts as an empty object. Broken JSON gives a discarded value rather than an
    // exception, so the routes test is_discarded() before they use it.
    auto body = [](const httplib::Request& req) {
        return nlohmann::json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
    };
    mServer.Get("/_admin/ping", [=](const httplib::Request&, httplib::Response& res) { json(res, {{"ok", true}}); });
    mServer.Get("/_admin/journal", [=, this](const httplib::Request& req, httplib::Response& res) {
        // The leading "0" makes an empty or non-numeric value read as 0 where stoull would throw;
        // "12" becomes "012", which is still read as decimal 12.
        uint64_t since = req.has_param("since") ? std::stoull("0" + req.get_param_value("since")) : 0;
        json(res, journal(since));
    });
    post("/_admin/journal/clear", [=, this](const httplib::Request&, httplib::Response& res) {
        clearJournal();
        json(res, {{"ok", true}});
    });
    // {"match": "account_req" | "/check/", "status": n, "http_status": n, "delay_ms": n, "drop": true,
    //  "times": n, "document_contains": text} adds a fault (document_contains: only portal commands
    //  whose deciphered document holds the text); {"refuse_login": code} makes every login answer
    //  that code (null clears it).
    post("/_admin/faults", [=, this](const httplib::Request& req, httplib::Response& res) {
        auto j = body(req);
        if (j.is_discarded() || !j.is_object()) {
            res.status = 400;
            return;
        }
        if (j.contains("refuse_login")) {
            // Any value that is not an integer, null included, clears the refusal. One request may
            // carry both refuse_login and a fault.
            if (j["refuse_login"].is_number_integer())
                setRefusedLogin(j["refuse_login"].get<int>());
            else
                setRefusedLogin(std::nullopt);
        }
        if (j.contains("match")) {
            Fault f;
            f.match = j.value("match", "");
            f.commandStatus = j.value("status", 0);
            f.httpStatus = j.value("http_status", 0);
            f.delayMs = j.value("delay_ms", 0);
            f.drop = j.value("drop", false);
            // Without "times" the fault stays until the faults are cleared.
            f.times = j.value("times", -1);
            f.documentContains = j.value("document_contains", "");
            addFault(f);
        }
        json(res, {{"ok", true}});
    });
    post("/_admin/faults/clear", [=, this](const httplib::Request&, httplib::Response& res) {
        clearFaults();
        json(res, {{"ok", true}});
    });
    mServer.Get("/_admin/verify_code", [=, this](const httplib::Request& req, httplib::Response& res) {
        auto code = mAccounts->verifyCode(req.get_param_value("key"));
        if (!code) {
            res.status = 404;
            return;
        }
        json(res, {{"code", *code}});
    });
    mServer.Get("/_admin/sms_code", [=, this](const httplib::Request& req, httplib::Response& res) {
        auto code = mAccounts->smsCode(req.get_param_value("mobile"));
        if (!code) {
            res.status = 404;
            return;
        }
        json(res, {{"code", *code}});
    });
    // {"account": name or number, "password": text, "nickname": text, "type": n}
    post("/_admin/accounts", [=, this](const httplib::Request& req, httplib::Response& res) {
        auto j = body(req);
        if (j.is_discarded() || !j.is_object() || !j.contains("account") || !j.contains("password")) {
            res.status = 400;
            return;
        }
        auto a = mAccounts->createAccount(j.value("account", ""), j.value("type", 3), j.value("nickname", ""),
                                          envelope::md5Hex(envelope::md5Hex(j.value("password", ""))));
        if (!a) {
            res.status = 409;
            return;
        }
        json(res, {{"userid", a->userId}, {"yondraid", a->yondraId}});
    });
    // {"account": name or number} ends every session of the account; {"locked": bool} (un)locks it;
    // {"total_bandwidth": n, "used_bandwidth": n} sets its traffic figures, {"total_space": n} its space.
    post("/_admin/account", [=, this](const httplib::Request& req, httplib::Response& res) {
        auto j = body(req);
        auto a = (j.is_discarded() || !j.is_object()) ? std::nullopt : mAccounts->findByName(j.value("account", ""));
        if (!a) {
            res.status = 404;
            return;
        }
        if (j.value("expire_sessions", false)) mAccounts->expireSessionsOf(a->userId);
        if (j.contains("locked")) mAccounts->setLocked(a->userId, j.value("locked", false));
        // Either figure may come alone; the other is written back from the account as it was just
        // read.
        if (j.contains("used_bandwidth") || j.contains("total_bandwidth"))
            mAccounts->setBandwidth(a->userId, j.value("total_bandwidth", a->totalBandwidth),
                                    j.value("used_bandwidth", a->usedBandwidth));
        if (j.contains("total_space")) mAccounts->setTotalSpace(a->userId, j.value("total_space", a->totalSpace));
        json(res, {{"userid", a->userId}});
    });
}

void CloudService::installPortalRoutes() {
    // The disk and member endpoints, and the timeline, memo, resource-information and transfer
    // ones, speak the same envelope.
    for (const char* name : {"netdisk", "vantrel", "timeline", "memo", "resource_info", "trans"}) {
        // The handler outlives this loop, so it captures its own copy of the name.
        std::string endpoint = name;
        post("/wireless_interface_" + endpoint,
             [this, endpoint](const httplib::Request& req, httplib::Response& res) { handlePortal(req, res, endpoint); },
             kDocumentBodyLimit, BodyFrom::Members);
    }
}

// The sessionid cookie serves three times: it opens the body, finds the member session and seals
// the reply. Trouble with the cookie, the envelope or the document is answered by HTTP status,
// because there is no command to reply to. Once a command is known, its failures travel as the
// status inside a sealed document under HTTP 200.
void CloudService::handlePortal(const httplib::Request& req, httplib::Response& res, const std::string& endpoint) {
    auto cookies = cookiesOf(req);
    std::string key = cookies.count("sessionid") ? cookies["sessionid"] : std::string();
    if (key.empty()) {
        res.status = 401;
        return;
    }
    auto plain = envelope::open(req.body, key);
    if (!plain) {
        noteForJournal("error", "body does not open");
        res.status = 400;
        return;
    }
    noteForJournal("plain", *plain);
    auto doc = parseXml(*plain);
    const XmlNode* command = doc && doc->name == "Vantrel" ? doc->child("Command") : nullptr;
    if (!command || command->attrOr("type").empty()) {
        noteForJournal("error", "not a command document");
        res.status = 400;
        return;
    }
    const std::string type = command->attrOr("type");
    noteForJournal("command", type);

    // Takes the place of a missing Request element, so handlers can read attributes without a null
    // test. It and doc live until this method returns, and pr merely points to them; a handler
    // must not keep those pointers.
    XmlNode empty("Request");
    PortalRequest pr;
    pr.endpoint = endpoint;
    pr.type = type;
    pr.document = &*doc;
    pr.request = command->child("Request") ? command->child("Request") : &empty;
    pr.http = &req;

    PortalReply reply;
    // Taken before the session is checked, so a fault for a command also acts when the session has
    // ended.
    std::optional<Fault> fault = takeFault(type, *plain);
    if (fault && !applyFault(*fault, res)) return;

    // The command is copied out under the lock and run without it, so a slow handler does not hold
    // up others and may itself register commands.
    std::optional<Command> cmd;
    {
        std::lock_guard<std::mutex> lock(mCommandsMutex);
        auto it = mCommands.find(type);
        if (it != mCommands.end()) cmd = it->second;
    }
    auto member = mAccounts->memberSession(key);
    // The session is judged before the command, so a caller without one gets 403 for known and
    // unknown commands alike.
    if (!member) {
        reply.status = 403;
        reply.omitResponse = true;
    } else if (!cmd) {
        reply.status = 404;
        reply.omitResponse = true;
    } else {
        pr.member = *member;
        const std::string* userId = pr.request->attr("userid");
        // A request may leave userid out, but one that names a user must name the session's own.
        bool allowed = !userId || *userId == member->userId;
        if (allowed && cmd->options.needsDiskSession) {
            // The disk session is named in the request, not in the cookie, and has to belong to
            // the same member.
            pr.disk = mAccounts->diskSession(pr.request->attrOr("sessionid"));
            allowed = pr.disk && pr.disk->userId == member->userId;
        }
        if (!allowed) {
            reply.status = 403;
            reply.omitResponse = true;
        } else {
            reply = cmd->handler(*this, pr);
        }
    }
    // Applied after the handler, so the command has taken effect and its response body stays; what
    // changes is the status the client sees.
    if (fault && fault->commandStatus != 0) reply.status = fault->commandStatus;

    std::string replyType = reply.type;
    if (replyType.empty()) {
        replyType = type;
        // Unless the handler chose a type, the reply is named after the request: "login_req" gives
        // "login_resp", and "ping" without the suffix gives "ping_resp".
        if (replyType.size() > 4 && replyType.compare(replyType.size() - 4, 4, "_req") == 0)
            replyType.replace(replyType.size() - 4, 4, "_resp");
        else
            replyType += "_resp";
    }
    XmlNode root("Vantrel");
    root.set("version", "1.0").set("device", "iOS");
    XmlNode& c = root.add("Command");
    c.set("type", replyType).set("status", std::to_string(reply.status));
    if (!reply.omitResponse) {
        // The element name is set here, so a handler fills in attributes and children and need not
        // name it.
        reply.response.name = "Response";
        c.children.push_back(reply.response);
    }
    std::string text = writeXmlDocument(root);
    noteForJournal("reply", text);
    res.status = 200;
    res.set_content(envelope::seal(text, key), "application/octet-stream");
}

}  // namespace cloudsvc
