// The feedback endpoint of the reference service: "c=" and the Base64 of the report form
// ("+" arriving as "%2B", "&" as "%26"). Each decoded report is appended as one JSON line to
// "feedback.jsonl" in the data folder, with its fields read from the form.
#include <openssl/evp.h>

#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "services/cloud/CloudService.h"
#include "services/cloud/PrivateFiles.h"

namespace cloudsvc {

namespace {

std::mutex gFeedbackMutex;

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
}

std::optional<std::string> decodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    size_t pad = 0;
    if (!text.empty() && text.back() == '=') ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// The form's fields in their fixed order; the report text may itself hold "&" and "=", so each
// value runs up to the next known key.
nlohmann::json readForm(const std::string& form) {
    static const char* kKeys[] = {"request", "qq", "mail", "desc", "pelmarversion", "osversion",
                                  "peerid", "productid", "ip", "type"};
    nlohmann::json fields = nlohmann::json::object();
    size_t pos = 0;
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        std::string key = std::string(i == 0 ? "" : "&") + kKeys[i] + "=";
        if (form.compare(pos, key.size(), key) != 0) return fields;
        pos += key.size();
        size_t end = form.size();
        if (i + 1 < std::size(kKeys)) {
            end = form.find(std::string("&") + kKeys[i + 1] + "=", pos);
            if (end == std::string::npos) return fields;
        }
        fields[kKeys[i]] = form.substr(pos, end - pos);
        pos = end;
    }
    return fields;
}

}  // namespace

void installFeedbackModule(CloudService& svc) {
    svc.post("/lomridServer", [&svc](const httplib::Request& req, httplib::Response& res) {
        std::string body = req.body;
        if (body.rfind("c=", 0) != 0) {
            res.status = 400;
            return;
        }
        std::string text = body.substr(2);
        replaceAll(text, "%2B", "+");
        replaceAll(text, "%26", "&");
        auto form = decodeBase64(text);
        if (!form) {
            res.status = 400;
            return;
        }
        nlohmann::json entry = {{"form", *form}, {"fields", readForm(*form)}, {"remote", req.remote_addr}};
        {
            std::lock_guard<std::mutex> lock(gFeedbackMutex);
            if (FILE* out = fopenPrivate(svc.dataDir() + "/feedback.jsonl", "a")) {
                std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
                std::fwrite(line.data(), 1, line.size(), out);
                std::fclose(out);
            }
        }
        svc.noteForJournal("feedback", entry);
        res.set_content(nlohmann::json{{"rtn", 0}}.dump(), "application/json");
    }, CloudService::kDocumentBodyLimit);
}

}  // namespace cloudsvc
