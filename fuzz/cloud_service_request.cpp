// The reference cloud service as a client can reach it: one raw HTTP request per input, sent
// over loopback to a service running in this process, through cpp-httplib's reader, the member
// routes' form fields, the cookies, the admin routes' JSON bodies and the portal's commands.
// The service's own readers run directly on the input too (cookies, form fields, escapes).
//
// The first byte is a set of flags; the rest is the request:
//   bit 0: the body (after the blank line) is a portal document, sealed here with the member
//          session's key as a client would, so the fuzzer reaches the command handlers.
// "@member@", "@disk@" and "@user@" in the request stand for a live member session, a live
// disk session and their user id; "@length@" for the body's length as sent.
// Inputs that ask for an admin fault with a delay are skipped: a held answer is the feature.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "PrivateFolder.h"
#include "services/cloud/CloudService.h"
#include "services/cloud/Envelope.h"

using cloudsvc::CloudService;

namespace {


struct Fixture {
    std::string dir;
    std::unique_ptr<CloudService> service;
    std::string member, disk, user;
};

Fixture& fixture() {
    static Fixture* f = [] {
        auto* f = new Fixture;
        f->dir = kvfuzz::privateFolder("kv-fuzz-cloud-service");
        CloudService::Options options;
        options.dataDir = f->dir;
        options.seedDemo = true;
        f->service = std::make_unique<CloudService>(options);
        if (!f->service->start()) std::abort();
        auto account = f->service->accounts().findByName(CloudService::kDemoAccount);
        if (!account) std::abort();
        f->user = account->userId;
        f->member = f->service->accounts().openMemberSession(f->user).sessionId;
        f->disk = f->service->accounts().openDiskSession(f->user, "AABBCCDDEEFF000V").sessionId;
        std::atexit([] {
            fixture().service->stop();
            fixture().service.reset();
        });
        return f;
    }();
    return *f;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// Sends the request, half-closes, reads the answer until the service closes (or 5 s pass).
void exchange(int port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        size_t off = 0;
        while (off < request.size()) {
            ssize_t n = ::send(fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char buf[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
        }
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Fixture& f = fixture();
    std::string request(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (request.find("delay_ms") != std::string::npos) return -1;

    // The readers on their own, with the input as a Cookie header and as a form.
    httplib::Request direct;
    direct.headers.emplace("Cookie", request);
    (void)CloudService::cookiesOf(direct);
    for (const auto& [key, value] : CloudService::rawFormFields(request)) {
        (void)CloudService::percentDecode(key);
        (void)CloudService::percentDecode(value);
    }

    replaceAll(request, "@member@", f.member);
    replaceAll(request, "@disk@", f.disk);
    replaceAll(request, "@user@", f.user);
    size_t blank = request.find("\r\n\r\n");
    std::string head = blank == std::string::npos ? request : request.substr(0, blank + 4);
    std::string body = blank == std::string::npos ? std::string() : request.substr(blank + 4);
    if (data[0] & 1) body = cloudsvc::envelope::seal(body, f.member);
    replaceAll(head, "@length@", std::to_string(body.size()));
    exchange(f.service->port(), head + body);
    return 0;
}
