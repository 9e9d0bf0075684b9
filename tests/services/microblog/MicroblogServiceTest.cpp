// The microblog stand-in over real loopback HTTP: both authorisation flows end to end, and the
// refusals a real service makes (signatures, timestamps, nonces, verifier and token binding,
// redirect addresses, one-time codes).
#include <gtest/gtest.h>

#include <chrono>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "services/microblog/MicroblogService.h"
#include "services/microblog/OAuth1Signature.h"

using namespace mbsvc;

namespace {

// SetUp registers this pair with the service and signedPost signs with it, so the service can
// recompute the same signature.
constexpr const char* kKey = "801234567";
constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";
constexpr const char* kSinaKey = "3456789012";
constexpr const char* kSinaSecret = "fedcba9876543210fedcba9876543210";
// Nothing has to listen on this address: httplib's client does not follow redirects unless told
// to, and the tests only read the Location header.
constexpr const char* kRedirect = "http://127.0.0.1:9/oauth2/default.html";
constexpr const char* kCallback = "http://127.0.0.1:9/cgi-bin/callback";

// Unix time, since oauth_timestamp counts from 1970. The steady clock has no such epoch and would
// not do here.
long long nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string queryValue(const std::string& url, const std::string& key) {
    size_t q = url.find('?');
    if (q == std::string::npos) return "";
    for (auto& [k, v] : parseForm(url.substr(q + 1)))
        if (k == key) return v;
    return "";
}

// What one request signs differently from the next. The defaults sign as the registered consumer
// without a token. The tests fill it with designated initialisers, which must name fields in the
// order declared here, so moving a field breaks them.
struct Signing {
    std::string consumerSecret = kSecret;
    std::string token, tokenSecret;
    long long timestamp = 0;  // 0: now
    std::string nonce;        // empty: a new one
    // Sent in the Authorization header and covered by the signature, but kept out of the form
    // body: oauth_callback and oauth_verifier travel this way.
    Params extraOAuth;
};

// GoogleTest builds a new fixture for each test, so tokens, nonces and stored posts do not carry
// over from one test to another.
class Microblog : public ::testing::Test {
protected:
    std::unique_ptr<MicroblogService> svc;
    std::unique_ptr<httplib::Client> client;
    // Raised before use, so the first request sends "n1x". A nonce given by the test leaves it
    // alone.
    int nonceCounter = 0;

    // The client can only be made after start(), because the port is read from the running
    // service. A test that calls this again gets a new client too, as the new service may listen
    // elsewhere. A failed ASSERT leaves only this function, before the client exists.
    void startWith(MicroblogService::Options o) {
        svc = std::make_unique<MicroblogService>(o);
        ASSERT_TRUE(svc->start());
        client = std::make_unique<httplib::Client>("127.0.0.1", svc->port());
    }
    // The redirect address registered here has to equal the one the tests send, since the service
    // compares them.
    void SetUp() override {
        MicroblogService::Options o;
        o.tencentKey = kKey;
        o.tencentSecret = kSecret;
        o.sinaKey = kSinaKey;
        o.sinaSecret = kSinaSecret;
        o.sinaRedirectUri = kRedirect;
        startWith(o);
    }
    // GoogleTest also runs this after a failed ASSERT has left the test body early, so the service
    // is stopped on that path too.
    void TearDown() override { svc->stop(); }

    // POSTs a form to path with the OAuth fields in the Authorization header.
    httplib::Result signedPost(const std::string& path, const Params& form, Signing s = {}) {
        // Everything in this list ends up in the header. The signature is missing on purpose, as
        // it is computed over these fields and can only be added afterwards.
        Params oauth = {{"oauth_consumer_key", kKey},
                        {"oauth_nonce", s.nonce.empty() ? "n" + std::to_string(++nonceCounter) + "x" : s.nonce},
                        {"oauth_signature_method", "HMAC-SHA1"},
                        {"oauth_timestamp", std::to_string(s.timestamp ? s.timestamp : nowSeconds())},
                        {"oauth_version", "1.0"}};
        // The first step of the flow has no token yet, so the field is left out rather than sent
        // empty.
        if (!s.token.empty()) oauth.emplace_back("oauth_token", s.token);
        oauth.insert(oauth.end(), s.extraOAuth.begin(), s.extraOAuth.end());
        // The signature covers the OAuth fields and the form fields together, though they travel
        // apart: oauth in the header, form in the body. The copy keeps the form fields out of the
        // header.
        Params all = oauth;
        all.insert(all.end(), form.begin(), form.end());
        // The port belongs in the signed address because it is not the default one for HTTP. The
        // service must arrive at the same string, or the signature will not match.
        std::string base = signatureBaseString("POST", "http://127.0.0.1:" + std::to_string(svc->port()) + path, all);
        // The key is made of both secrets. Without a token, as for request_token, the second one
        // is empty.
        oauth.emplace_back("oauth_signature", hmacSha1Signature(base, s.consumerSecret, s.tokenSecret));
        // Names and values are percent-encoded, so a quote or comma inside a value cannot end it
        // early. The result looks like: OAuth oauth_consumer_key="801234567", oauth_nonce="n1x",
        // and so on.
        std::string header = "OAuth ";
        for (size_t i = 0; i < oauth.size(); ++i)
            header += (i ? ", " : "") + oauthEncode(oauth[i].first) + "=\"" + oauthEncode(oauth[i].second) + "\"";
        std::string body;
        // Encoding keeps separators inside a value from splitting it: content "a+b&c=d" is sent as
        // content=a%2Bb%26c%3Dd and comes back whole.
        for (auto& [k, v] : form) body += (body.empty() ? "" : "&") + oauthEncode(k) + "=" + oauthEncode(v);
        return client->Post(path, {{"Authorization", header}}, body, "application/x-www-form-urlencoded");
    }

    // request_token; the token and its secret.
    std::pair<std::string, std::string> requestToken() {
        // The form is empty; the callback goes into the signed header.
        auto r = signedPost("/cgi-bin/request_token", {}, Signing{.extraOAuth = {{"oauth_callback", kCallback}}});
        EXPECT_TRUE(r);
        // ASSERT needs a void function, so a failed connection is recorded by EXPECT and an empty
        // pair is returned instead of reading a missing response.
        if (!r) return {};
        EXPECT_EQ(r->status, 200) << r->body;
        auto f = parseForm(r->body);
        std::string t, s;
        for (auto& [k, v] : f) {
            if (k == "oauth_token") t = v;
            if (k == "oauth_token_secret") s = v;
        }
        return {t, s};
    }
    // The authorisation page's answer; the redirect address (empty when none).
    std::string authorise(const std::string& path, const std::string& form) {
        // Sends what the page's form would send; the caller adds action=allow or action=deny. Any
        // status but 302 gives "", so callers can tell a redirect from a refusal shown in place.
        auto r = client->Post(path, form, "application/x-www-form-urlencoded");
        EXPECT_TRUE(r);
        if (!r || r->status != 302) return "";
        return r->get_header_value("Location");
    }
    // A whole Tencent grant: the access token pair.
    std::pair<std::string, std::string> tencentGrant() {
        // Three steps that depend on each other: the request token names the grant to authorise,
        // the redirect brings back the verifier, and the exchange is signed with the request
        // token's secret as well as the consumer's.
        auto [token, secret] = requestToken();
        std::string to = authorise("/cgi-bin/authorize", "oauth_token=" + token + "&action=allow");
        auto r = signedPost("/cgi-bin/access_token", {},
                            Signing{.token = token, .tokenSecret = secret,
                                    .extraOAuth = {{"oauth_verifier", queryValue(to, "oauth_verifier")}}});
        EXPECT_TRUE(r && r->status == 200);
        if (!r) return {};
        std::string t, s;
        for (auto& [k, v] : parseForm(r->body)) {
            if (k == "oauth_token") t = v;
            if (k == "oauth_token_secret") s = v;
        }
        return {t, s};
    }
};

}  // namespace

// Checks the signing functions by themselves against a fixed result. The other tests sign with the
// same library the service uses, so an error made alike on both sides would not show there.
TEST(OAuth1Signature, MatchesThePublishedExample) {
    Params p = {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"},
                {"include_entities", "true"},
                {"oauth_consumer_key", "xvz1evFS4wEEPTGEFPHBog"},
                {"oauth_nonce", "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg"},
                {"oauth_signature_method", "HMAC-SHA1"},
                {"oauth_timestamp", "1318622958"},
                {"oauth_token", "379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd"},
                {"oauth_version", "1.0"}};
    // The method is given in lower case while the expected string has "POST", so the function must
    // raise it.
    std::string base = signatureBaseString("post", "https://api.twitter.com/1.1/statuses/update.json", p);
    // 66 characters are "POST&" (5), the encoded address (60) and the closing "&" (1). The
    // parameters behind them are checked through the signature below.
    EXPECT_EQ(base.substr(0, 66), "POST&https%3A%2F%2Fapi.twitter.com%2F1.1%2Fstatuses%2Fupdate.json&");
    EXPECT_EQ(hmacSha1Signature(base, "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw",
                                "LsukesMgRwP8rfpOu3erTl4C94tRXMEQjU6YOh0gV"),
              "hCtSmYh+iHYCEqBWrE7C7hYmtUk=");
    // This is stricter than form encoding: a space becomes %20 and not "+", "*" is encoded, "~"
    // stays, and é is encoded as its two UTF-8 bytes.
    EXPECT_EQ(oauthEncode("a b+~*é"), "a%20b%2B~%2A%C3%A9");
    Params h = parseAuthorizationHeader(R"(OAuth realm="x", oauth_token="a%2Fb", oauth_nonce="n")");
    // Three fields went in and two come out: realm is dropped, since it takes no part in the
    // signature. Values are decoded, so a%2Fb reads a/b.
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0], (std::pair<std::string, std::string>{"oauth_token", "a/b"}));
}

TEST_F(Microblog, TencentGrantThenPost) {
    auto [token, secret] = requestToken();
    ASSERT_EQ(token.size(), 32u);
    auto page = client->Get("/cgi-bin/authorize?oauth_token=" + token);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<form method=\"post\" action=\"/cgi-bin/authorize\">"), std::string::npos);
    // The form has to carry the token, because the POST that follows knows the grant only by it.
    EXPECT_NE(page->body.find("value=\"" + token + "\""), std::string::npos);

    std::string to = authorise("/cgi-bin/authorize", "oauth_token=" + token + "&action=allow");
    // rfind with position 0 finds the text only at the very start, so this is a "starts with"
    // check. The verifier after it is not known beforehand.
    ASSERT_EQ(to.rfind(std::string(kCallback) + "?oauth_token=" + token + "&oauth_verifier=", 0), 0u) << to;
    std::string verifier = queryValue(to, "oauth_verifier");
    auto r = signedPost("/cgi-bin/access_token", {},
                        Signing{.token = token, .tokenSecret = secret, .extraOAuth = {{"oauth_verifier", verifier}}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    std::map<std::string, std::string> f;
    for (auto& [k, v] : parseForm(r->body)) f[k] = v;
    ASSERT_EQ(f["oauth_token"].size(), 32u);
    ASSERT_EQ(f["oauth_token_secret"].size(), 32u);

    // The request token is spent.
    auto again = signedPost("/cgi-bin/access_token", {},
                            Signing{.token = token, .tokenSecret = secret, .extraOAuth = {{"oauth_verifier", verifier}}});
    ASSERT_TRUE(again);
    // This attempt carried nonce n3x, after n1x and n2x, so the 401 is due to the token and not to
    // a repeated nonce.
    EXPECT_EQ(again->status, 401);

    // The text holds a space, "+", "&", "=" and characters outside ASCII, each of which would
    // change or split the value if the signature or the body encoded it differently.
    auto post = signedPost("/api/t/add", {{"content", "你好 a+b&c=d"}, {"format", "json"}},
                           Signing{.token = f["oauth_token"], .tokenSecret = f["oauth_token_secret"]});
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 200);
    EXPECT_EQ(nlohmann::json::parse(post->body)["ret"], 0);
    // Read straight from the service object in this process, which shows what was stored and not
    // just what was answered.
    auto posts = svc->posts()["posts"];
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["text"], "你好 a+b&c=d");
    EXPECT_EQ(posts[0]["service"], "tencent");
}

TEST_F(Microblog, TencentRefusesWhatDoesNotProveItself) {
    // A valid grant comes first, so that each case below is wrong in one respect only and its
    // message can be tied to that.
    auto [at, ats] = tencentGrant();
    ASSERT_FALSE(at.empty());
    // what names the case in failure output; problem is the msg the service must answer.
    struct Case {
        const char* what;
        Signing signing;
        const char* problem;
    };
    // The times are taken when the table is built. Ten minutes is far enough off that the moments
    // the loop takes do not matter.
    const std::vector<Case> cases = {
        {"wrong consumer secret", Signing{.consumerSecret = "x", .token = at, .tokenSecret = ats}, "signature_invalid"},
        {"wrong token secret", Signing{.token = at, .tokenSecret = "y"}, "signature_invalid"},
        {"unknown token", Signing{.token = "nope", .tokenSecret = ats}, "token_rejected"},
        {"timestamp ten minutes old", Signing{.token = at, .tokenSecret = ats, .timestamp = nowSeconds() - 600},
         "timestamp_refused"},
        {"timestamp ten minutes ahead", Signing{.token = at, .tokenSecret = ats, .timestamp = nowSeconds() + 600},
         "timestamp_refused"},
    };
    for (const auto& c : cases) {
        auto r = signedPost("/api/t/add", {{"content", "x"}}, c.signing);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, 401) << c.what;
        auto j = nlohmann::json::parse(r->body);
        // ret is 3 for all five cases, so only msg tells the reasons apart.
        EXPECT_EQ(j["ret"], 3) << c.what;
        EXPECT_EQ(j["msg"], c.problem) << c.what;
    }
    // Both timestamp and nonce are fixed here. If either were left to its default, the second
    // request could differ from the first and would not be a replay.
    Signing s{.token = at, .tokenSecret = ats, .timestamp = nowSeconds(), .nonce = "fixed-nonce"};
    auto first = signedPost("/api/t/add", {{"content", "once"}}, s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    // The same request again, nonce and timestamp alike: a replay.
    auto replay = signedPost("/api/t/add", {{"content", "once"}}, s);
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->status, 401);
    EXPECT_EQ(nlohmann::json::parse(replay->body)["msg"], "nonce_used");
    // Of the seven posts sent in this test, five cases and two with the fixed nonce, only the
    // first "once" may be stored.
    EXPECT_EQ(svc->posts()["posts"].size(), 1u);
}

TEST_F(Microblog, TencentVerifierIsBoundToItsTokenAndUsedOnce) {
    // Only t1 gets authorised below; t2 stays as issued.
    auto [t1, s1] = requestToken();
    auto [t2, s2] = requestToken();
    std::string to1 = authorise("/cgi-bin/authorize", "oauth_token=" + t1 + "&action=allow");
    std::string v1 = queryValue(to1, "oauth_verifier");
    // With an empty verifier the refusals below would still occur, but would prove nothing about
    // binding.
    ASSERT_FALSE(v1.empty());
    // t2 was never authorised: t1's verifier does not open it.
    auto cross = signedPost("/cgi-bin/access_token", {},
                            Signing{.token = t2, .tokenSecret = s2, .extraOAuth = {{"oauth_verifier", v1}}});
    ASSERT_TRUE(cross);
    // The request was signed with t2's own secret, so the signature holds and the verifier is what
    // is refused.
    EXPECT_EQ(cross->status, 401);
    // A wrong verifier spends the token: the right one no longer works.
    auto wrong = signedPost("/cgi-bin/access_token", {},
                            Signing{.token = t1, .tokenSecret = s1, .extraOAuth = {{"oauth_verifier", "0000"}}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    auto late = signedPost("/cgi-bin/access_token", {},
                           Signing{.token = t1, .tokenSecret = s1, .extraOAuth = {{"oauth_verifier", v1}}});
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 401);
    // A request token signs nothing but its own exchange.
    auto post = signedPost("/api/t/add", {{"content", "x"}}, Signing{.token = t2, .tokenSecret = s2});
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 401);
}

TEST_F(Microblog, TencentRefusalRedirectsWithoutVerifier) {
    auto [token, secret] = requestToken();
    std::string to = authorise("/cgi-bin/authorize", "oauth_token=" + token + "&action=deny");
    // The whole address is compared, so a verifier appended to it would fail the test.
    EXPECT_EQ(to, std::string(kCallback) + "?oauth_token=" + token + "&error=access_denied");
    auto page = client->Get("/cgi-bin/authorize?oauth_token=" + token);
    ASSERT_TRUE(page);
    // Denying ends the request token: its page can no longer be opened to allow it after all.
    EXPECT_EQ(page->status, 400);
    // A request token needs a callback address it can redirect to.
    auto r = signedPost("/cgi-bin/request_token", {}, Signing{.extraOAuth = {{"oauth_callback", "javascript:x"}}});
    ASSERT_TRUE(r);
    // 400 and not 401: the request is properly signed, but the address in it is unacceptable.
    EXPECT_EQ(r->status, 400);
}

TEST_F(Microblog, SinaCodeFlowThenPost) {
    // Used both as the query of the page and, with an action added, as the form posted back. The
    // state is "s<1>" percent-encoded, chosen because its brackets need escaping in HTML.
    const std::string query = "client_id=" + std::string(kSinaKey) + "&response_type=code&redirect_uri=" +
                              oauthEncode(kRedirect) + "&display=mobile&state=s%3C1%3E";
    auto page = client->Get("/oauth2/authorize?" + query);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The state from outside is escaped into the form.
    EXPECT_NE(page->body.find("name=\"state\" value=\"s&lt;1&gt;\""), std::string::npos);
    std::string to = authorise("/oauth2/authorize", query + "&action=allow");
    ASSERT_EQ(to.rfind(std::string(kRedirect) + "?code=", 0), 0u) << to;
    // The state must return exactly as the client sent it, not in the escaped form used in the
    // page.
    EXPECT_EQ(queryValue(to, "state"), "s<1>");
    const std::string code = queryValue(to, "code");

    // Kept in one string so that the second exchange further down repeats the first exactly.
    const std::string exchange = "client_id=" + std::string(kSinaKey) + "&client_secret=" + kSinaSecret +
                                 "&grant_type=authorization_code&redirect_uri=" + oauthEncode(kRedirect) + "&code=" + code;
    auto wrongSecret = client->Post("/oauth2/access_token",
                                    "client_id=" + std::string(kSinaKey) + "&client_secret=00&grant_type=authorization_code"
                                    "&redirect_uri=" + oauthEncode(kRedirect) + "&code=" + code,
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(wrongSecret);
    // This comes before the good exchange on purpose: a wrong secret must not use up the code,
    // which still has to work in the next request.
    EXPECT_EQ(wrongSecret->status, 401);
    auto r = client->Post("/oauth2/access_token", exchange, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    auto j = nlohmann::json::parse(r->body);
    EXPECT_EQ(j["uid"], MicroblogService::kUserId);
    // 604800 seconds, the lifetime in effect when the options leave sinaExpiresIn alone, as SetUp
    // does.
    EXPECT_EQ(j["expires_in"], 7 * 24 * 3600);
    const std::string token = j["access_token"];
    // A code is used once.
    auto again = client->Post("/oauth2/access_token", exchange, "application/x-www-form-urlencoded");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 400);
    EXPECT_EQ(nlohmann::json::parse(again->body)["error_code"], 21325);

    // In a form body "+" stands for a space, so the stored text must read "你好 x".
    auto post = client->Post("/2/statuses/update.json", "access_token=" + token + "&status=%E4%BD%A0%E5%A5%BD+x",
                             "application/x-www-form-urlencoded");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 200);
    EXPECT_EQ(nlohmann::json::parse(post->body)["text"], "你好 x");
    auto bad = client->Post("/2/statuses/update.json", "access_token=zz&status=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 401);
    EXPECT_EQ(svc->posts()["posts"].size(), 1u);
    // The journal names paths and answers, never parameters.
    EXPECT_EQ(svc->journal().dump().find(token), std::string::npos);
}

TEST_F(Microblog, SinaNeverRedirectsAnywhereButTheRegisteredAddress) {
    // Each entry spoils one thing: an address that is not registered, an unknown client, and a
    // response type other than code.
    for (const std::string& bad : {std::string("client_id=") + kSinaKey + "&response_type=code&redirect_uri=http%3A%2F%2Fevil.example%2F",
                                   std::string("client_id=1&response_type=code&redirect_uri=") + oauthEncode(kRedirect),
                                   std::string("client_id=") + kSinaKey + "&response_type=token&redirect_uri=" + oauthEncode(kRedirect)}) {
        auto page = client->Get("/oauth2/authorize?" + bad);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 400) << bad;
        // The form is posted without relying on the page, since a client can skip it; the checks
        // must hold at both steps.
        auto answer = client->Post("/oauth2/authorize", bad + "&action=allow", "application/x-www-form-urlencoded");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << bad;
        // The refusal is answered in place. A Location header would send the browser to an address
        // that did not pass the check.
        EXPECT_FALSE(answer->has_header("Location")) << bad;
    }
    std::string to = authorise("/oauth2/authorize", "client_id=" + std::string(kSinaKey) + "&response_type=code&redirect_uri=" +
                                                        oauthEncode(kRedirect) + "&state=abc&action=deny");
    // Once client and address are accepted, a denial does redirect, and it carries the state back.
    EXPECT_EQ(to, std::string(kRedirect) + "?error=access_denied&error_code=21330&state=abc");
}

TEST_F(Microblog, ExpiredSinaTokenIsRefused) {
    // The service from SetUp is stopped before startWith replaces it.
    svc->stop();
    // Starts from blank options, so no Tencent key is set; the last check of this test relies on
    // that.
    MicroblogService::Options o;
    o.sinaKey = kSinaKey;
    o.sinaSecret = kSinaSecret;
    o.sinaRedirectUri = kRedirect;
    // With a lifetime of zero the token has expired as soon as it is issued, so the test need not
    // wait.
    o.sinaExpiresIn = 0;
    startWith(o);
    std::string to = authorise("/oauth2/authorize", "client_id=" + std::string(kSinaKey) + "&response_type=code&redirect_uri=" +
                                                        oauthEncode(kRedirect) + "&action=allow");
    auto r = client->Post("/oauth2/access_token",
                          "client_id=" + std::string(kSinaKey) + "&client_secret=" + kSinaSecret +
                              "&grant_type=authorization_code&redirect_uri=" + oauthEncode(kRedirect) +
                              "&code=" + queryValue(to, "code"),
                          "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    // The exchange itself still succeeds; expiry only counts when the token is used.
    ASSERT_EQ(r->status, 200);
    auto post = client->Post("/2/statuses/update.json",
                             "access_token=" + nlohmann::json::parse(r->body)["access_token"].get<std::string>() + "&status=x",
                             "application/x-www-form-urlencoded");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 401);
    EXPECT_EQ(nlohmann::json::parse(post->body)["error_code"], 21327);
    // No Tencent consumer registered: every signed request is refused.
    auto rt = signedPost("/cgi-bin/request_token", {}, Signing{.extraOAuth = {{"oauth_callback", kCallback}}});
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->status, 401);
}

TEST_F(Microblog, BodiesAreBounded) {
    // With "status=" in front, the body is 1031 bytes over the limit.
    std::string big(MicroblogService::kBodyLimit + 1024, 'a');
    auto r = client->Post("/2/statuses/update.json", "status=" + big, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    // The form has no access token either, so 413 shows that the size is judged before the token.
    EXPECT_EQ(r->status, 413);
}
