#include "lan/http/server/mg_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Settings.h"

namespace {

constexpr int kMaxListeners = 10;
constexpr int kMaxCallbacks = 20;
constexpr int kQueueSize = 20;
constexpr int kBufSize = 8192;
// File bodies are read in pieces of up to 256 KiB: each piece costs a read, a hook call and a
// write, and with 64 KiB pieces the receiver was what held a gigabyte push back (a third more
// CPU than with 256 KiB); 1 MiB pieces were slower again, as the buffer leaves the core's cache
// between its two copies. A small body gets a buffer of its own size.
constexpr size_t kBodyBufSize = 256 * 1024;
// A body of at least this many bytes may be stored by the server itself, from the socket through
// a pipe into its file (splice): the bytes are never copied into or out of our memory, which on
// a gigabyte push cut the receiver's CPU by a third. Below it a pipe and a duplicate descriptor
// cost more than the copies they save.
constexpr uint64_t kStoreBodyMin = 1024 * 1024;
constexpr size_t kStorePiece = 1024 * 1024;
constexpr int kMaxHeaders = 64;
// A listening socket hands over a connection only once its first bytes have come (or this many
// seconds have passed, then it is handed over empty): a peer connects first and sends its head
// a moment later, and without the deferral the master woke twice per connection, once to accept
// it and once for its head. One second is the shortest the system offers; it keeps what a silent
// connection meets as it was: it is taken (counted against its address, read, timed out) a second
// after it connected instead of at once, and its deadline still runs from when it connected.
constexpr int kDeferAcceptSeconds = 1;
constexpr int kNumOptions = 24;

enum OptionIndex {
    OPT_ROOT = 0,
    OPT_INDEX_FILES = 1,
    OPT_PORTS = 2,
    OPT_DIR_LIST = 3,
    OPT_CGI_EXT = 4,
    OPT_CGI_INTERP = 5,
    OPT_CGI_ENV = 6,
    OPT_SSI_EXT = 7,
    OPT_AUTH_REALM = 8,
    OPT_AUTH_GPASS = 9,
    OPT_AUTH_PUT = 10,
    OPT_ACCESS_LOG = 11,
    OPT_ERROR_LOG = 12,
    OPT_SSL_CERT = 13,
    OPT_ALIASES = 14,
    OPT_ACL = 15,
    OPT_UID = 16,
    OPT_PROTECT = 17,
    OPT_ADMIN_URI = 20,
    OPT_MAX_THREADS = 21,
    OPT_IDLE_TIME = 22,
    OPT_MIME_TYPES = 23,
};

struct mg_socket {
    int sock = -1;
    socklen_t lsa_len = 0;
    sockaddr_in lsa{};
    socklen_t rsa_len = 0;
    sockaddr_in rsa{};
    int is_ssl = 0;
    bool deferred = false;  // a listener with the accept deferral; an accepted socket came from one
};

// A connection read by the master before a worker takes it: its head (and what came with it).
struct mg_pending {
    mg_socket sock;
    std::string bytes;
    std::chrono::steady_clock::time_point accepted;
    uint64_t seq = 0;
    bool watched = false;  // in the master's epoll set
};

struct mg_hook {
    bool has_pattern = false;
    std::string uri_regex;
    mg_callback_t func = nullptr;
    int is_auth = 0;
    int status_code = 0;
    void* user_data = nullptr;
};

typedef bool (*option_setter)(mg_context*, const char*);

struct mg_option {
    const char* name;
    const char* description;
    const char* default_value;
    int index;
    option_setter setter;
};

bool set_ports_option(mg_context* ctx, const char* list);
bool set_ssl_option(mg_context* ctx, const char* pem);
bool set_acl_option(mg_context* ctx, const char* acl);
bool set_gpass_option(mg_context* ctx, const char* path);
bool set_uid_option(mg_context* ctx, const char* uid);
bool set_access_log_option(mg_context* ctx, const char* path);
bool set_error_log_option(mg_context* ctx, const char* path);
bool set_admin_uri_option(mg_context* ctx, const char* uri);
bool set_max_threads_option(mg_context* ctx, const char* value);
bool check_list_option(mg_context* ctx, const char* list);

const mg_option kOptions[] = {
    {"root", "\tWeb root directory", nullptr, OPT_ROOT, nullptr},
    {"index_files", "Index files", "index.html,index.htm,index.cgi", OPT_INDEX_FILES, nullptr},
    {"ssl_cert", "SSL certificate file", nullptr, OPT_SSL_CERT, set_ssl_option},
    {"ports", "Listening ports", nullptr, OPT_PORTS, set_ports_option},
    {"dir_list", "Directory listing", "yes", OPT_DIR_LIST, nullptr},
    {"protect", "URI to htpasswd mapping", nullptr, OPT_PROTECT, check_list_option},
    {"cgi_ext", "CGI extensions", ".cgi,.pl,.php", OPT_CGI_EXT, nullptr},
    {"cgi_interp", "CGI interpreter to use with all CGI scripts", nullptr, OPT_CGI_INTERP, nullptr},
    {"cgi_env", "Custom CGI enviroment variables", nullptr, OPT_CGI_ENV, check_list_option},
    {"ssi_ext", "SSI extensions", ".shtml,.shtm", OPT_SSI_EXT, nullptr},
    {"auth_realm", "Authentication domain name", "kalverno.local", OPT_AUTH_REALM, nullptr},
    {"auth_gpass", "Global passwords file", nullptr, OPT_AUTH_GPASS, set_gpass_option},
    {"auth_PUT", "PUT,DELETE auth file", nullptr, OPT_AUTH_PUT, nullptr},
    {"uid", "\tRun as user", nullptr, OPT_UID, set_uid_option},
    {"access_log", "Access log file", nullptr, OPT_ACCESS_LOG, set_access_log_option},
    {"error_log", "Error log file", nullptr, OPT_ERROR_LOG, set_error_log_option},
    {"aliases", "Path=URI mappings", nullptr, OPT_ALIASES, check_list_option},
    {"admin_uri", "Administration page URI", nullptr, OPT_ADMIN_URI, set_admin_uri_option},
    {"acl", "\tAllow/deny IP addresses/subnets", nullptr, OPT_ACL, set_acl_option},
    {"max_threads", "Maximum simultaneous threads to spawn", "100", OPT_MAX_THREADS, set_max_threads_option},
    {"idle_time", "Time in seconds connection stays idle", "10", OPT_IDLE_TIME, nullptr},
    {"mime_types", "Comma separated list of ext=mime_type pairs", nullptr, OPT_MIME_TYPES, check_list_option},
};

const mg_option* find_option(const char* name) {
    for (const auto& o : kOptions) {
        if (std::strcmp(o.name, name) == 0) return &o;
    }
    return nullptr;
}

}  // namespace

struct mg_context {
    std::atomic<int> stop_flag{0};
    SSL_CTX* ssl_ctx = nullptr;
    FILE* access_log = nullptr;
    FILE* error_log = stderr;

    mg_socket listeners[kMaxListeners];
    int num_listeners = 0;

    mg_hook callbacks[kMaxCallbacks];
    int num_callbacks = 0;

    char* options[kNumOptions] = {};
    std::mutex opt_mutex[kNumOptions];

    int max_threads = 100;
    int num_threads = 0;
    int num_idle = 0;
    int num_open = 0;
    int max_queued = 0;
    std::mutex thr_mutex;
    std::condition_variable thr_cond;

    std::mutex bind_mutex;

    std::deque<mg_pending> queue;  // whole heads waiting for a worker, at most kQueueSize (thr_mutex)
    std::condition_variable empty_cond;

    // Heads being read by the master, without a worker (master thread only).
    int epoll_fd = -1;
    std::map<int, mg_pending> heads;       // by socket
    std::map<uint64_t, int> head_order;    // seq -> socket, oldest first
    std::deque<mg_pending> ready;          // whole, waiting for room in the queue
    std::atomic<bool> ready_waiting{false};
    uint64_t next_seq = 1;
    int max_heads = 512;
    std::atomic<int> num_heads{0};  // heads.size() + ready.size(), for the statistics

    int read_timeout = 30;
    int max_per_address = 16;
    bool finish_open_at_stop = false;
    std::set<mg_connection*> open_connections;  // taken by a worker, not yet finished (thr_mutex)
    std::map<uint32_t, int> per_address;  // open or queued connections by peer address (thr_mutex)
    int wake_pipe[2] = {-1, -1};  // lets mg_stop end the master's 1 s wait at once
    mg_log_hook_t log_hook = nullptr;
    std::thread master;
    std::condition_variable stopped_cond;
};

struct mg_connection {
    mg_request_info request_info{};
    mg_context* ctx = nullptr;
    SSL* ssl = nullptr;
    mg_socket client;
    time_t birth_time = 0;
    bool free_post_data = false;
    int embedded_auth = 0;
    uint64_t num_bytes_sent = 0;

    std::shared_ptr<lan::http::MgStream> stream;
    bool counted = false;  // holds a place in ctx->per_address
    std::atomic<bool> finished{false};
    std::atomic<int> refs{2};  // one for the reader, one until finish_connection
    std::mutex write_mutex;
    char head[kBufSize] = {};
    char buf[kBufSize] = {};
    std::unique_ptr<char[]> body_buf;  // made for the first body read that needs one
    size_t body_buf_size = 0;
    int store_fd = -1;        // a duplicate of the file the body goes into (mg_store_body_in)
    uint64_t store_upto = 0;  // body offsets below this go there

    ~mg_connection() {
        if (store_fd >= 0) ::close(store_fd);
    }
};

namespace {

// ---- logging ---------------------------------------------------------------------------------

void builtin_log(mg_connection* conn, mg_context* ctx, const char* msg) {
    FILE* fp = ctx ? ctx->error_log : stderr;
    if (!fp) return;
    char addr[INET_ADDRSTRLEN] = "0.0.0.0";
    if (conn) {
        in_addr a{};
        a.s_addr = htonl(conn->request_info.remote_ip);
        inet_ntop(AF_INET, &a, addr, sizeof addr);
    }
    flockfile(fp);
    std::fprintf(fp, "[%010lu] [error] [client %s] ", static_cast<unsigned long>(std::time(nullptr)), addr);
    if (conn && conn->request_info.request_method) {
        // A query may carry a token: only the path reaches the log.
        const char* uri = conn->request_info.uri ? conn->request_info.uri : "";
        std::fprintf(fp, "%s %.*s: ", conn->request_info.request_method, static_cast<int>(std::strcspn(uri, "?#")), uri);
    }
    std::fprintf(fp, "%s\n", msg);
    std::fflush(fp);
    funlockfile(fp);
}

void cry_ctx(mg_context* ctx, mg_connection* conn, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void cry_ctx(mg_context* ctx, mg_connection* conn, const char* fmt, ...) {
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    if (ctx && ctx->log_hook) {
        ctx->log_hook(conn, msg);
    } else {
        builtin_log(conn, ctx, msg);
    }
}

#define cry(conn, ...) cry_ctx((conn)->ctx, (conn), __VA_ARGS__)

// ---- hooks -----------------------------------------------------------------------------------

void add_callback(mg_context* ctx, const char* pattern, int status_code, mg_callback_t func, void* user_data) {
    std::lock_guard<std::mutex> lock(ctx->bind_mutex);
    if (func == nullptr) {
        // Unregister the first hook that matches.
        for (int i = 0; i < ctx->num_callbacks; ++i) {
            mg_hook& h = ctx->callbacks[i];
            bool match = pattern ? (h.has_pattern && h.uri_regex == pattern) : (!h.has_pattern && h.status_code == status_code);
            if (match) {
                for (int j = i; j + 1 < ctx->num_callbacks; ++j) ctx->callbacks[j] = ctx->callbacks[j + 1];
                ctx->callbacks[--ctx->num_callbacks] = mg_hook{};
                return;
            }
        }
        return;
    }
    if (ctx->num_callbacks >= kMaxCallbacks - 1) {
        cry_ctx(ctx, nullptr, "Too many callbacks! Increase MAX_CALLBACKS.");
        return;
    }
    mg_hook& h = ctx->callbacks[ctx->num_callbacks++];
    h.has_pattern = pattern != nullptr;
    h.uri_regex = pattern ? pattern : "";
    h.func = func;
    h.is_auth = 0;
    h.status_code = pattern ? -1 : status_code;
    h.user_data = user_data;
}

// The first hook whose status code is 0 or equals code; exact asks for that code only.
bool find_callback(mg_context* ctx, int code, bool exact, mg_hook* out) {
    std::lock_guard<std::mutex> lock(ctx->bind_mutex);
    for (int i = 0; i < ctx->num_callbacks; ++i) {
        const mg_hook& h = ctx->callbacks[i];
        if (h.has_pattern) continue;
        if (h.status_code == code || (!exact && h.status_code == 0)) {
            *out = h;
            return true;
        }
    }
    return false;
}

bool call_hook(mg_connection* conn, int code, void* third) {
    mg_hook h;
    if (!find_callback(conn->ctx, code, false, &h)) return false;
    h.func(conn, &conn->request_info, third ? third : h.user_data);
    return true;
}

// ---- options ---------------------------------------------------------------------------------

std::string option_value(mg_context* ctx, int index) {
    std::lock_guard<std::mutex> lock(ctx->opt_mutex[index]);
    return ctx->options[index] ? ctx->options[index] : "";
}

bool check_list_option(mg_context* ctx, const char* list) {
    // "key1=value1,key2=value2,..."
    std::string s = list ? list : "";
    size_t pos = 0;
    bool ok = !s.empty();
    while (ok && pos <= s.size()) {
        size_t comma = s.find(',', pos);
        std::string item = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 >= item.size()) ok = false;
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    if (!ok) cry_ctx(ctx, nullptr, "Invalid list specified: [%s], expecting key1=value1,key2=value2,...", list ? list : "");
    return ok;
}

void close_all_listening_sockets(mg_context* ctx) {
    for (int i = 0; i < ctx->num_listeners; ++i) {
        if (ctx->listeners[i].sock >= 0) ::close(ctx->listeners[i].sock);
        ctx->listeners[i] = mg_socket{};
    }
    ctx->num_listeners = 0;
}

bool open_listening_port(mg_context* ctx, const char* item, size_t len) {
    std::string text(item, len);
    bool is_ssl = !text.empty() && text.back() == 's';
    if (is_ssl) text.pop_back();
    unsigned a = 0, b = 0, c = 0, d = 0;
    int port = 0, consumed = 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u:%d%n", &a, &b, &c, &d, &port, &consumed) == 5 &&
        consumed == static_cast<int>(text.size()) && a < 256 && b < 256 && c < 256 && d < 256) {
        sa.sin_addr.s_addr = htonl((a << 24) | (b << 16) | (c << 8) | d);
    } else if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 6) {
        port = std::atoi(text.c_str());
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
    } else {
        return false;
    }
    if (port < 0 || port > 65535) return false;
    if (is_ssl && ctx->ssl_ctx == nullptr) {
        cry_ctx(ctx, nullptr, "cannot add SSL socket, please specify -ssl_cert option BEFORE -ports option");
        return false;
    }
    sa.sin_port = htons(static_cast<uint16_t>(port));
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 6);
    int on = 1;
    if (sock < 0 || ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(sock, 128) != 0) {
        cry_ctx(ctx, nullptr, "%s(%d): %s", "mg_open_listening_port", port, std::strerror(errno));
        if (sock >= 0) ::close(sock);
        return false;
    }
    mg_socket& l = ctx->listeners[ctx->num_listeners++];
    l = mg_socket{};
    l.sock = sock;
    const int defer = kDeferAcceptSeconds;
    l.deferred = ::setsockopt(sock, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer, sizeof defer) == 0;
    l.lsa_len = sizeof l.lsa;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&l.lsa), &l.lsa_len);
    l.is_ssl = is_ssl;
    return true;
}

bool set_ports_option(mg_context* ctx, const char* list) {
    close_all_listening_sockets(ctx);
    std::string s = list ? list : "";
    size_t pos = 0;
    while (pos < s.size()) {
        size_t comma = s.find(',', pos);
        size_t end = comma == std::string::npos ? s.size() : comma;
        if (end > pos) {
            if (ctx->num_listeners >= kMaxListeners - 1) {
                cry_ctx(ctx, nullptr, "Too many listeninig sockets");
                return false;
            }
            if (!open_listening_port(ctx, s.data() + pos, end - pos)) {
                cry_ctx(ctx, nullptr, "cannot bind to %.*s", static_cast<int>(end - pos), s.data() + pos);
                return false;
            }
        }
        pos = end + 1;
    }
    return true;
}

bool set_ssl_option(mg_context* ctx, const char* pem) {
    if (pem == nullptr) return true;
    SSL_CTX* c = SSL_CTX_new(TLS_server_method());
    if (c == nullptr) {
        cry_ctx(ctx, nullptr, "SSL_CTX_new error");
        return false;
    }
    if (SSL_CTX_use_certificate_file(c, pem, SSL_FILETYPE_PEM) != 1 || SSL_CTX_use_PrivateKey_file(c, pem, SSL_FILETYPE_PEM) != 1) {
        cry_ctx(ctx, nullptr, "%s: cannot open %s", "set_ssl_option", pem);
        SSL_CTX_free(c);
        return false;
    }
    if (ctx->ssl_ctx) SSL_CTX_free(ctx->ssl_ctx);
    ctx->ssl_ctx = c;
    return true;
}

// An item "[+|-]x.x.x.x[/x]"; returns false (after logging) on a syntax error.
bool parse_acl_item(mg_context* ctx, const std::string& item, char* flag, uint32_t* net, uint32_t* mask) {
    if (item.empty() || (item[0] != '+' && item[0] != '-')) {
        cry_ctx(ctx, nullptr, "%s: flag must be + or -: [%s]", "check_acl", item.c_str());
        return false;
    }
    *flag = item[0];
    unsigned a, b, c, d;
    int bits = 32, n = 0;
    const char* s = item.c_str() + 1;
    if (std::sscanf(s, "%u.%u.%u.%u%n", &a, &b, &c, &d, &n) != 4) {
        cry_ctx(ctx, nullptr, "%s: subnet must be [+|-]x.x.x.x[/x]", "check_acl");
        return false;
    }
    if (a > 255 || b > 255 || c > 255 || d > 255) {
        cry_ctx(ctx, nullptr, "%s: bad ip address: [%s]", "check_acl", item.c_str());
        return false;
    }
    if (s[n] == '/') {
        int m = 0;
        if (std::sscanf(s + n + 1, "%d%n", &bits, &m) != 1 || s[n + 1 + m] != '\0') {
            cry_ctx(ctx, nullptr, "%s: subnet must be [+|-]x.x.x.x[/x]", "check_acl");
            return false;
        }
        if (bits < 0 || bits > 32) {
            cry_ctx(ctx, nullptr, "%s: bad subnet mask: %d [%s]", "check_acl", bits, item.c_str());
            return false;
        }
    } else if (s[n] != '\0') {
        cry_ctx(ctx, nullptr, "%s: subnet must be [+|-]x.x.x.x[/x]", "check_acl");
        return false;
    }
    *net = (a << 24) | (b << 16) | (c << 8) | d;
    *mask = bits == 0 ? 0 : 0xffffffffu << (32 - bits);
    return true;
}

// -1 bad list, 0 refused, 1 allowed.
int check_acl(mg_context* ctx, const char* list, uint32_t addr) {
    std::string s = list ? list : "";
    char verdict = '-';
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t comma = s.find(',', pos);
        std::string item = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        char flag;
        uint32_t net, mask;
        if (!parse_acl_item(ctx, item, &flag, &net, &mask)) return -1;
        if ((addr & mask) == (net & mask)) verdict = flag;
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return verdict == '+' ? 1 : 0;
}

bool set_acl_option(mg_context* ctx, const char* acl) {
    if (acl == nullptr) return true;
    return check_acl(ctx, acl, 0x7f000001) != -1;
}

bool set_gpass_option(mg_context* ctx, const char* path) {
    if (path == nullptr) return true;
    struct stat st;
    if (::stat(path, &st) != 0) {
        cry_ctx(ctx, nullptr, "%s: cannot stat [%s]: %s", "set_gpass_option", path, std::strerror(errno));
        return false;
    }
    return true;
}

bool set_uid_option(mg_context* ctx, const char* uid) {
    if (uid == nullptr) return true;
    passwd* pw = ::getpwnam(uid);
    if (pw == nullptr) {
        cry_ctx(ctx, nullptr, "%s: unknown user [%s]", "set_uid_option", uid);
        return false;
    }
    if (::setgid(pw->pw_gid) != 0) {
        cry_ctx(ctx, nullptr, "%s: setgid(%s): %s", "set_uid_option", uid, std::strerror(errno));
        return false;
    }
    if (::setuid(pw->pw_uid) != 0) {
        cry_ctx(ctx, nullptr, "%s: setuid(%s): %s", "set_uid_option", uid, std::strerror(errno));
        return false;
    }
    return true;
}

bool open_log_file(mg_context* ctx, FILE** fp, const char* path) {
    if (*fp != nullptr && *fp != stderr) std::fclose(*fp);
    *fp = nullptr;
    if (path == nullptr) return true;
    *fp = std::fopen(path, "ae");
    if (*fp == nullptr) {
        cry_ctx(ctx, nullptr, "%s(%s): %s", "open_log_file", path, std::strerror(errno));
        return false;
    }
    return true;
}

bool set_access_log_option(mg_context* ctx, const char* path) { return open_log_file(ctx, &ctx->access_log, path); }

bool set_error_log_option(mg_context* ctx, const char* path) {
    bool ok = open_log_file(ctx, &ctx->error_log, path);
    if (path == nullptr) ctx->error_log = stderr;
    return ok;
}

bool set_max_threads_option(mg_context* ctx, const char* value) {
    std::lock_guard<std::mutex> lock(ctx->thr_mutex);
    ctx->max_threads = value ? std::atoi(value) : 0;
    return true;
}

std::string html_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The option page: a heading, the outcome of a POSTed change, a form per option.
void admin_page(mg_connection* conn, const mg_request_info* ri, void* /*user_data*/) {
    std::string page = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n";
    page += "<html><body><h1>Kalverno LAN server 1.0</h1>";
    if (ri->request_method && std::strcmp(ri->request_method, "POST") == 0) {
        char* name = mg_get_var(conn, "o");
        char* value = mg_get_var(conn, "v");
        if (name && value && mg_set_option(conn->ctx, name, value) > 0) {
            page += "<p style=\"color: green\">Saved: " + html_escape(name) + "=" + html_escape(value) + "</p>";
        } else {
            page += "<p style=\"color: red\">Error setting option</p>";
        }
        std::free(name);
        std::free(value);
    }
    page += "<table border=\"1\"><tr><th>Option</th><th>Description</th><th colspan=2>Value</th></tr>";
    for (const auto& o : kOptions) {
        std::string v = option_value(conn->ctx, o.index);
        page += "<form method=\"post\"><tr><td>" + std::string(o.name) + "</td><td>" + o.description +
                "</td><td><input type=\"text\" name=\"v\" value=\"" + html_escape(v) +
                "\"><input type=\"hidden\" name=\"o\" value=\"" + o.name +
                "\"></td><td><input type=\"submit\" value=\"save\"></td></tr></form>";
    }
    page += "</table></body></html>";
    mg_write(conn, page.data(), page.size());
}

bool set_admin_uri_option(mg_context* ctx, const char* uri) {
    if (uri) mg_set_uri_callback(ctx, uri, admin_page, nullptr);
    return true;
}

// ---- TLS stream --------------------------------------------------------------------------------

class MgSslStream : public lan::http::MgSocketStream {
public:
    MgSslStream(int fd, int timeout, SSL* ssl) : MgSocketStream(fd, timeout), mSsl(ssl) {}
    ~MgSslStream() override { SSL_free(mSsl); }
    long readSome(char* buf, size_t len) override {
        if (SSL_pending(mSsl) == 0) {
            // Wait for bytes (and the time-out) through the plain socket first.
            char probe;
            long r = MgSocketStream::peek(&probe);
            if (r <= 0) return r;
        }
        int n = SSL_read(mSsl, buf, static_cast<int>(len > INT_MAX ? INT_MAX : len));
        return n > 0 ? n : (SSL_get_error(mSsl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
    }
    // The socket carries records, not the body: it is read through the TLS library only.
    bool canMove() const override { return false; }
    long moveSome(int, size_t, bool* lost) override {
        *lost = false;
        return -3;
    }
    long writeSome(const char* buf, size_t len) override {
        int n = SSL_write(mSsl, buf, static_cast<int>(len > INT_MAX ? INT_MAX : len));
        return n > 0 ? n : -1;
    }

private:
    SSL* mSsl;
};

// ---- connections -------------------------------------------------------------------------------

void release_connection(mg_connection* conn) {
    if (conn->refs.fetch_sub(1) == 1) {
        if (conn->stream) conn->stream->close();
        delete conn;
    }
}

// "\n\n" or "\n\r\n": the length of the head including its terminator, 0 while incomplete.
int get_request_len(const char* buf, int len) {
    for (int i = 0; i < len; ++i) {
        if (buf[i] != '\n') continue;
        if (i + 1 < len && buf[i + 1] == '\n') return i + 2;
        if (i + 2 < len && buf[i + 1] == '\r' && buf[i + 2] == '\n') return i + 3;
    }
    return 0;
}

bool is_valid_method(const char* m) {
    static const char* kMethods[] = {"GET", "POST", "HEAD", "PUT", "DELETE"};
    for (const char* k : kMethods) {
        if (std::strcmp(m, k) == 0) return true;
    }
    return false;
}

bool parse_version(const char* v, int* major, int* minor) {
    if (std::strncmp(v, "HTTP/", 5) != 0) return false;
    const char* p = v + 5;
    auto number = [&](int* out) {
        if (*p < '0' || *p > '9') return false;
        long n = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + (*p - '0');
            if (n > INT_MAX) return false;
            ++p;
        }
        *out = static_cast<int>(n);
        return true;
    };
    if (!number(major)) return false;
    if (*p++ != '.') return false;
    if (!number(minor)) return false;
    return *p == '\0';
}

// Cuts the next token off *p at the first of delims (within the line) and skips the run of
// delimiters that follows. The line ends at '\n'.
char* take_token(char** p, const char* delims) {
    char* begin = *p;
    char* end = begin;
    while (*end && *end != '\n' && !std::strchr(delims, *end)) ++end;
    char* next = end;
    while (*next && *next != '\n' && std::strchr(delims, *next)) ++next;
    *end = '\0';
    *p = next;
    return begin;
}

// Moves *p to the start of the next line, ending the current text there.
void end_line(char** p) {
    char* s = *p;
    while (*s && *s != '\n') ++s;
    if (*s == '\n') *s++ = '\0';
    *p = s;
}

void strip_cr(char* s) {
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == '\r') s[--n] = '\0';
}

bool parse_http_request(char* buf, mg_request_info* ri) {
    char* p = buf;
    ri->request_method = take_token(&p, " ");
    ri->uri = take_token(&p, " ");
    char* version = p;
    end_line(&p);
    strip_cr(version);
    if (!is_valid_method(ri->request_method) || ri->uri[0] != '/') return false;
    if (!parse_version(version, &ri->http_version_major, &ri->http_version_minor)) return false;

    ri->num_headers = 0;
    while (ri->num_headers < kMaxHeaders && *p) {
        char* line = p;
        char* name = take_token(&p, ": ");
        if (*name == '\r' || *name == '\0') break;
        char* value = p;
        end_line(&p);
        strip_cr(value);
        strip_cr(name);
        (void)line;
        ri->http_headers[ri->num_headers].name = name;
        ri->http_headers[ri->num_headers].value = value;
        ri->num_headers++;
    }
    return true;
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%xx" becomes that byte; "+" stays.
void url_decode_in_place(char* s) {
    char* out = s;
    for (char* in = s; *in; ++in) {
        if (in[0] == '%' && hexval(in[1]) >= 0 && hexval(in[2]) >= 0) {
            *out++ = static_cast<char>(hexval(in[1]) * 16 + hexval(in[2]));
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

uint64_t content_length(const mg_connection* conn) {
    const char* v = mg_get_header(conn, "Content-Length");
    if (v == nullptr) return 0;
    uint64_t n = 0;
    for (const char* p = v; *p >= '0' && *p <= '9'; ++p) {
        uint64_t next = n * 10 + static_cast<uint64_t>(*p - '0');
        if (next / 10 != n) return UINT64_MAX;
        n = next;
    }
    return n;
}

// A length told twice, differently: where the body ends is unknown.
bool has_conflicting_lengths(const mg_connection* conn) {
    const mg_request_info& ri = conn->request_info;
    const char* first = nullptr;
    for (int i = 0; i < ri.num_headers; ++i) {
        if (strcasecmp(ri.http_headers[i].name, "Content-Length") != 0) continue;
        if (first == nullptr) {
            first = ri.http_headers[i].value;
        } else if (std::strcmp(first, ri.http_headers[i].value) != 0) {
            return true;
        }
    }
    return false;
}

void send_chunk(mg_connection* conn, const mg_hook* hook, const char* data, long len) {
    if (hook == nullptr) return;
    mg_post_data pd{data, static_cast<int>(len)};
    hook->func(conn, &conn->request_info, &pd);
}

void send_stored(mg_connection* conn, const mg_hook* hook, long len, bool lost) {
    if (hook == nullptr) return;
    mg_post_data pd{nullptr, static_cast<int>(len), lost ? -1 : 1};
    hook->func(conn, &conn->request_info, &pd);
}

void stop_storing(mg_connection* conn) {
    if (conn->store_fd >= 0) ::close(conn->store_fd);
    conn->store_fd = -1;
    conn->store_upto = 0;
}

void process_new_connection(mg_connection* conn) {
    mg_context* ctx = conn->ctx;
    mg_request_info* ri = &conn->request_info;
    std::memset(ri, 0, sizeof *ri);
    conn->num_bytes_sent = 0;
    std::memset(conn->head, 0, sizeof conn->head);

    mg_hook chunk_hook_storage;
    const mg_hook* chunk_hook = find_callback(ctx, MG_POST_DATA_CALLBACK, false, &chunk_hook_storage) ? &chunk_hook_storage : nullptr;

    // The head may come over several reads, up to 8191 bytes.
    int have = 0;
    int head_len = 0;
    for (;;) {
        long n = conn->stream->readSome(conn->buf + have, static_cast<size_t>(kBufSize - 1 - have));
        if (n <= 0) {
            // Closed, failed or stalled before a whole head: nothing to answer.
            finish_connection(conn);
            return;
        }
        have += static_cast<int>(n);
        head_len = get_request_len(conn->buf, have);
        if (head_len > 0) break;
        if (have >= kBufSize - 1) break;
    }
    ri->remote_ip = ntohl(conn->client.rsa.sin_addr.s_addr);
    ri->remote_port = ntohs(conn->client.rsa.sin_port);

    if (head_len <= 0) {
        send_error(conn, 400, "Bad Request", "Can not parse request: [%.*s]", have, conn->buf);
        finish_connection(conn);
        return;
    }
    std::memcpy(conn->head, conn->buf, static_cast<size_t>(head_len));
    conn->head[head_len] = '\0';
    if (!parse_http_request(conn->head, ri)) {
        std::memset(ri, 0, sizeof *ri);
        ri->remote_ip = ntohl(conn->client.rsa.sin_addr.s_addr);
        ri->remote_port = ntohs(conn->client.rsa.sin_port);
        send_error(conn, 400, "Bad Request", "Can not parse request: [%.*s]", have, conn->buf);
        finish_connection(conn);
        return;
    }

    if (has_conflicting_lengths(conn)) {
        send_error(conn, 400, "Bad Request", "%s", "Conflicting Content-Length");
        finish_connection(conn);
        return;
    }

    bool is_post = std::strcmp(ri->request_method, "POST") == 0;
    bool bad_version = ri->http_version_major != 1 || ri->http_version_minor > 1;
    if (bad_version) {
        send_error(conn, 505, "HTTP version not supported", "%s", "Weird HTTP version");
    } else {
        conn->birth_time = std::time(nullptr);
        // The server serves no files, so the target is not normalised: a body's path must name
        // its file exactly as offered, "..hidden.txt" included.
        url_decode_in_place(ri->uri);
        if (std::strcmp(ri->request_method, "GET") == 0) {
            call_hook(conn, MG_GET_CALLBACK, nullptr);
        } else if (is_post) {
            call_hook(conn, MG_POST_CALLBACK, nullptr);
        } else {
            send_error(conn, 404, "Not Found", "%s", "File not found");
            finish_connection(conn);
            return;
        }
    }

    if (is_post) {
        // Bytes after the Content-Length are never body (a peer may send a line end after it).
        uint64_t expected = content_length(conn);
        uint64_t in_head = std::min<uint64_t>(static_cast<uint64_t>(have - head_len), expected);
        uint64_t received = in_head;
        send_chunk(conn, chunk_hook, conn->buf + head_len, static_cast<long>(in_head));
        while (received < expected) {
            if (conn->store_fd >= 0 && received < conn->store_upto) {
                const size_t want = static_cast<size_t>(
                    std::min<uint64_t>({kStorePiece, conn->store_upto - received, expected - received}));
                bool lost = false;
                long n = conn->stream->moveSome(conn->store_fd, want, &lost);
                if (n == -3) {
                    // This stream cannot: the body comes as bytes.
                    stop_storing(conn);
                    continue;
                }
                if (n == -2) {
                    finish_connection(conn);
                    break;
                }
                if (n <= 0) break;
                received += static_cast<uint64_t>(n);
                send_stored(conn, chunk_hook, n, lost);
                // Bytes that did not reach the file end the storing; the owner knows the body is lost.
                if (lost) stop_storing(conn);
                continue;
            }
            const size_t need = static_cast<size_t>(std::min<uint64_t>(kBodyBufSize, expected - received));
            if (conn->body_buf_size < need) {
                conn->body_buf.reset(new char[need]);
                conn->body_buf_size = need;
            }
            const size_t want = static_cast<size_t>(std::min<uint64_t>(conn->body_buf_size, expected - received));
            long n = conn->stream->readSome(conn->body_buf.get(), want);
            if (n == -2) {
                // The deadline passed mid-body.
                finish_connection(conn);
                break;
            }
            if (n <= 0) break;
            received += static_cast<uint64_t>(n);
            send_chunk(conn, chunk_hook, conn->body_buf.get(), n);
        }
        stop_storing(conn);
        call_hook(conn, MG_POST_FINISHED_CALLBACK, nullptr);
    }
    if (bad_version) finish_connection(conn);
}

// Serves one connection and lets go of the reader's reference.
void serve(mg_connection* conn) {
    if (conn->client.is_ssl && conn->ctx->ssl_ctx) {
        SSL* ssl = SSL_new(conn->ctx->ssl_ctx);
        if (ssl == nullptr) {
            cry(conn, "%s: SSL_new: %d", "worker_thread", static_cast<int>(ERR_get_error()));
            conn->stream = std::make_shared<lan::http::MgSocketStream>(conn->client.sock, conn->ctx->read_timeout);
            finish_connection(conn);
            release_connection(conn);
            return;
        }
        // The TLS stream owns the socket (and closes it) from here on.
        conn->stream = std::make_shared<MgSslStream>(conn->client.sock, conn->ctx->read_timeout, ssl);
        if (SSL_set_fd(ssl, conn->client.sock) != 1) {
            cry(conn, "%s: SSL_set_fd: %d", "worker_thread", static_cast<int>(ERR_get_error()));
            finish_connection(conn);
            release_connection(conn);
            return;
        }
        if (SSL_accept(ssl) != 1) {
            cry(conn, "%s: SSL handshake error", "worker_thread");
            finish_connection(conn);
            release_connection(conn);
            return;
        }
    }
    // A server stopping now may have finished the connection already.
    if (!conn->finished.load()) process_new_connection(conn);
    release_connection(conn);
}

mg_connection* new_connection(mg_context* ctx, const mg_socket& sock) {
    auto* conn = new mg_connection;
    conn->ctx = ctx;
    conn->client = sock;
    conn->birth_time = std::time(nullptr);
    return conn;
}

void wake_master(mg_context* ctx);

void worker_thread(mg_context* ctx) {
    std::unique_lock<std::mutex> lock(ctx->thr_mutex);
    for (;;) {
        ctx->num_idle++;
        int idle_seconds = std::atoi(option_value(ctx, OPT_IDLE_TIME).c_str()) + 1;
        auto deadline = std::chrono::system_clock::now() + std::chrono::seconds(idle_seconds);
        while (ctx->queue.empty() && ctx->stop_flag.load() == 0) {
            if (ctx->empty_cond.wait_until(lock, deadline) == std::cv_status::timeout && ctx->queue.empty()) {
                break;
            }
        }
        if (ctx->queue.empty()) {
            // Idle for too long, or the server stops.
            ctx->num_idle--;
            ctx->num_threads--;
            ctx->thr_cond.notify_all();
            return;
        }
        // The connection is taken and counted open in one hold of the lock: the master takes
        // the same lock for every connection it hands over, and each extra hold here was a
        // chance to make it wait (a sleep and a wake in the kernel).
        mg_pending next = std::move(ctx->queue.front());
        ctx->queue.pop_front();
        ctx->num_idle--;
        ctx->num_open++;
        const mg_socket& sock = next.sock;
        mg_connection* conn = new_connection(ctx, sock);
        conn->counted = true;
        if (!(sock.is_ssl && ctx->ssl_ctx)) {
            conn->stream = std::make_shared<lan::http::MgSocketStream>(sock.sock, ctx->read_timeout, next.accepted,
                                                                       std::move(next.bytes));
        }
        ctx->open_connections.insert(conn);
        lock.unlock();
        // Room in the queue: the master may hold whole heads waiting for it.
        if (ctx->ready_waiting.load()) wake_master(ctx);
        serve(conn);

        lock.lock();
    }
}

uint32_t address_of(const mg_socket& sock) { return ntohl(sock.rsa.sin_addr.s_addr); }

// Gives back the place a connection from this address held (under thr_mutex).
void release_address(mg_context* ctx, uint32_t addr) {
    auto it = ctx->per_address.find(addr);
    if (it == ctx->per_address.end()) return;
    if (--it->second <= 0) ctx->per_address.erase(it);
}

void wake_master(mg_context* ctx) {
    if (ctx->wake_pipe[1] < 0) return;
    char c = 1;
    ssize_t ignored = ::write(ctx->wake_pipe[1], &c, 1);
    (void)ignored;
}

// Hands a connection to the workers (under thr_mutex, with room in the queue). The caller wakes
// a worker (empty_cond) once it has let go of thr_mutex, so that the worker does not wake only to
// wait for the lock.
void enqueue_locked(mg_context* ctx, mg_pending p) {
    ctx->queue.push_back(std::move(p));
    int queued = static_cast<int>(ctx->queue.size());
    if (queued > ctx->max_queued) ctx->max_queued = queued;
    // An idle worker takes it; only when every idle worker is spoken for does another start.
    if (queued > ctx->num_idle && ctx->num_threads < ctx->max_threads) {
        ctx->num_threads++;
        try {
            std::thread(worker_thread, ctx).detach();
        } catch (const std::system_error& e) {
            ctx->num_threads--;
            cry_ctx(ctx, nullptr, "Cannot start thread: %d", e.code().value());
        }
    }
}

// Moves connections that wait for room into the workers' queue while there is room (master).
void feed_queue(mg_context* ctx) {
    // Nothing waits for room (the master's loop asks after every wake): the workers' lock is
    // left alone, so a worker taking or ending a connection is not made to wait for it.
    if (ctx->ready.empty()) {
        ctx->ready_waiting.store(false);
        ctx->num_heads.store(static_cast<int>(ctx->heads.size()));
        return;
    }
    int queued = 0;
    {
        std::lock_guard<std::mutex> lock(ctx->thr_mutex);
        while (!ctx->ready.empty() && static_cast<int>(ctx->queue.size()) < kQueueSize) {
            enqueue_locked(ctx, std::move(ctx->ready.front()));
            ctx->ready.pop_front();
            ++queued;
        }
        ctx->ready_waiting.store(!ctx->ready.empty());
        ctx->num_heads.store(static_cast<int>(ctx->heads.size() + ctx->ready.size()));
    }
    for (int i = 0; i < queued; ++i) ctx->empty_cond.notify_one();
}

// Accepted sockets start without blocking (the master reads heads and a worker's stream waits
// in poll()); a TLS connection blocks, as the TLS library reads and writes it itself. One call:
// an accepted socket has no other status flag to keep.
void set_blocking(int fd, bool blocking) {
    int nonblocking = blocking ? 0 : 1;
    ::ioctl(fd, FIONBIO, &nonblocking);
}

// The master is done reading this connection: a worker ends it (whole head or not, so every
// connection is finished through the same path, with the same hooks). The socket stays
// non-blocking: its stream waits in poll() alone, so making it blocking again would only cost a
// system call per connection.
void hand_over(mg_context* ctx, int fd) {
    auto it = ctx->heads.find(fd);
    if (it == ctx->heads.end()) return;
    if (it->second.watched) ::epoll_ctl(ctx->epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    ctx->head_order.erase(it->second.seq);
    ctx->ready.push_back(std::move(it->second));
    ctx->heads.erase(it);
    feed_queue(ctx);
}

// Reads what the socket has into bytes: true once the master is done with it (the end of the
// stream, an error, a whole head or a full buffer: the worker reads it from there exactly as it
// would have read it from the socket), false when more is to come.
bool read_more(int fd, std::string& bytes) {
    char buf[kBufSize];
    for (;;) {
        const size_t room = static_cast<size_t>(kBufSize - 1) - bytes.size();
        ssize_t n = ::recv(fd, buf, room, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (n > 0) bytes.append(buf, static_cast<size_t>(n));
        if (n <= 0 || get_request_len(bytes.data(), static_cast<int>(bytes.size())) > 0 ||
            bytes.size() >= static_cast<size_t>(kBufSize - 1)) {
            return true;
        }
    }
}

// Reads what a watched connection has sent, up to a whole head (or as much as a head may be);
// answers whether the connection went on to a worker.
bool read_head(mg_context* ctx, int fd) {
    auto it = ctx->heads.find(fd);
    if (it == ctx->heads.end()) return true;
    if (!read_more(fd, it->second.bytes)) return false;
    hand_over(ctx, fd);
    return true;
}

// Heads past their deadline go to a worker, whose read then ends at once.
void expire_heads(mg_context* ctx) {
    if (ctx->read_timeout <= 0) return;
    const auto limit = std::chrono::steady_clock::now() - std::chrono::seconds(ctx->read_timeout);
    std::vector<int> late;
    for (const auto& [fd, p] : ctx->heads) {
        if (p.accepted <= limit) late.push_back(fd);
    }
    for (int fd : late) hand_over(ctx, fd);
}

// Takes an accepted connection: refused when its address holds its share already; else its
// head is read here, without a worker (a TLS connection goes to a worker at once).
void put_socket(mg_context* ctx, const mg_socket& sock) {
    {
        std::lock_guard<std::mutex> lock(ctx->thr_mutex);
        // One peer address may not take more than its share of the server.
        int& from_address = ctx->per_address[address_of(sock)];
        if (ctx->max_per_address > 0 && from_address >= ctx->max_per_address) {
            ::close(sock.sock);
            return;
        }
        from_address++;
    }
    mg_pending p;
    p.sock = sock;
    p.accepted = std::chrono::steady_clock::now();
    p.seq = ctx->next_seq++;
    if (sock.is_ssl || ctx->epoll_fd < 0) {
        set_blocking(sock.sock, true);
        ctx->ready.push_back(std::move(p));
        feed_queue(ctx);
        return;
    }
    const int fd = sock.sock;
    // A peer mostly sends its head with the connection (the listener waits for its first bytes):
    // read now, and go straight to the workers when it is whole, never kept among the heads.
    if (read_more(fd, p.bytes)) {
        ctx->ready.push_back(std::move(p));
        feed_queue(ctx);
        return;
    }
    // Nothing at all yet from a deferring listener: the peer connected a deferral ago and has
    // been silent since. Its deadline counts from then, as it would have without the deferral.
    if (sock.deferred && p.bytes.empty()) p.accepted -= std::chrono::seconds(kDeferAcceptSeconds);
    // Room for one more unfinished head: the oldest goes first.
    if (ctx->max_heads > 0 && static_cast<int>(ctx->heads.size()) >= ctx->max_heads && !ctx->head_order.empty()) {
        int oldest = ctx->head_order.begin()->second;
        ::shutdown(oldest, SHUT_RD);
        hand_over(ctx, oldest);
    }
    const uint64_t seq = p.seq;
    ctx->head_order[seq] = fd;
    mg_pending& pending = ctx->heads[fd] = std::move(p);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    pending.watched = ::epoll_ctl(ctx->epoll_fd, EPOLL_CTL_ADD, fd, &ev) == 0;
    if (!pending.watched) {
        hand_over(ctx, fd);
        return;
    }
    ctx->num_heads.store(static_cast<int>(ctx->heads.size() + ctx->ready.size()));
}

void accept_new_connection(mg_context* ctx, const mg_socket& listener) {
    mg_socket accepted;
    accepted.rsa_len = sizeof accepted.rsa;
    accepted.sock = ::accept4(listener.sock, reinterpret_cast<sockaddr*>(&accepted.rsa), &accepted.rsa_len,
                              SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted.sock < 0) return;
    accepted.is_ssl = listener.is_ssl;
    accepted.deferred = listener.deferred;

    {
        std::lock_guard<std::mutex> lock(ctx->opt_mutex[OPT_ACL]);
        const char* acl = ctx->options[OPT_ACL];
        if (acl != nullptr && check_acl(ctx, acl, ntohl(accepted.rsa.sin_addr.s_addr)) != 1) {
            char addr[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &accepted.rsa.sin_addr, addr, sizeof addr);
            cry_ctx(ctx, nullptr, "%s: %s is not allowed to connect", "accept_new_connection", addr);
            ::close(accepted.sock);
            return;
        }
    }
    put_socket(ctx, accepted);
}

void master_thread(mg_context* ctx) {
    // One thread accepts and reads every head; a worker is taken only for a whole head.
    std::vector<pollfd> fds;
    std::vector<int> listening;
    epoll_event events[64];
    while (ctx->stop_flag.load() == 0) {
        fds.clear();
        listening.clear();
        {
            std::lock_guard<std::mutex> lock(ctx->opt_mutex[OPT_PORTS]);
            for (int i = 0; i < ctx->num_listeners; ++i) {
                fds.push_back({ctx->listeners[i].sock, POLLIN, 0});
                listening.push_back(i);
            }
        }
        if (ctx->wake_pipe[0] >= 0) fds.push_back({ctx->wake_pipe[0], POLLIN, 0});
        if (ctx->epoll_fd >= 0) fds.push_back({ctx->epoll_fd, POLLIN, 0});
        // Short waits while heads are open, so each meets its deadline on time.
        const int wait = ctx->heads.empty() ? 1000 : 100;
        int r = ::poll(fds.data(), fds.size(), wait);
        if (ctx->stop_flag.load() != 0) break;
        if (r > 0) {
            size_t k = listening.size();
            if (ctx->wake_pipe[0] >= 0 && (fds[k++].revents & POLLIN)) {
                char junk[64];
                while (::read(ctx->wake_pipe[0], junk, sizeof junk) > 0) {
                }
            }
            if (ctx->epoll_fd >= 0 && (fds[k].revents & POLLIN)) {
                int n = ::epoll_wait(ctx->epoll_fd, events, 64, 0);
                for (int i = 0; i < n; ++i) read_head(ctx, events[i].data.fd);
            }
            std::lock_guard<std::mutex> lock(ctx->opt_mutex[OPT_PORTS]);
            for (size_t i = 0; i < listening.size(); ++i) {
                const int index = listening[i];
                if ((fds[i].revents & POLLIN) && index < ctx->num_listeners && ctx->listeners[index].sock == fds[i].fd) {
                    accept_new_connection(ctx, ctx->listeners[index]);
                }
            }
        }
        expire_heads(ctx);
        feed_queue(ctx);
    }

    {
        std::lock_guard<std::mutex> lock(ctx->opt_mutex[OPT_PORTS]);
        close_all_listening_sockets(ctx);
    }
    std::unique_lock<std::mutex> lock(ctx->thr_mutex);
    // Connections not yet taken by a worker are closed unread; idle workers are woken so they end.
    for (auto& [fd, p] : ctx->heads) {
        release_address(ctx, address_of(p.sock));
        ::close(fd);
    }
    ctx->heads.clear();
    ctx->head_order.clear();
    for (auto* list : {&ctx->ready, &ctx->queue}) {
        for (const mg_pending& p : *list) {
            release_address(ctx, address_of(p.sock));
            ::close(p.sock.sock);
        }
        list->clear();
    }
    ctx->num_heads.store(0);
    ctx->ready_waiting.store(false);
    ctx->empty_cond.notify_all();
    if (ctx->finish_open_at_stop) {
        std::vector<mg_connection*> open(ctx->open_connections.begin(), ctx->open_connections.end());
        for (mg_connection* c : open) c->refs.fetch_add(1);
        lock.unlock();
        for (mg_connection* c : open) {
            finish_connection(c);
            release_connection(c);
        }
        lock.lock();
    }
    ctx->thr_cond.wait(lock, [&] { return ctx->num_threads == 0 && ctx->num_open == 0; });
    ctx->stop_flag.store(2);
    ctx->stopped_cond.notify_all();
}

void free_context(mg_context* ctx) {
    for (auto& o : ctx->options) {
        std::free(o);
        o = nullptr;
    }
    if (ctx->access_log) std::fclose(ctx->access_log);
    if (ctx->error_log && ctx->error_log != stderr) std::fclose(ctx->error_log);
    if (ctx->ssl_ctx) SSL_CTX_free(ctx->ssl_ctx);
    for (int fd : ctx->wake_pipe) {
        if (fd >= 0) ::close(fd);
    }
    if (ctx->epoll_fd >= 0) ::close(ctx->epoll_fd);
    delete ctx;
}

bool run_setter(mg_context* ctx, const mg_option& o, const char* value) {
    return o.setter == nullptr || o.setter(ctx, value);
}

}  // namespace

mg_context* mg_start() {
    auto* ctx = new (std::nothrow) mg_context;
    if (ctx == nullptr) {
        cry_ctx(nullptr, nullptr, "cannot allocate the server context");
        return nullptr;
    }
    ctx->error_log = stderr;
    ctx->read_timeout = core::Settings::instance().getInt("lan.http.read_timeout", 30);
    ctx->max_per_address = core::Settings::instance().getInt("lan.http.max_per_address", 16);
    ctx->max_heads = core::Settings::instance().getInt("lan.http.max_heads", 512);
    ctx->epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    for (const auto& o : kOptions) {
        if (o.default_value) ctx->options[o.index] = strdup(o.default_value);
    }
    for (const auto& o : kOptions) {
        if (ctx->options[o.index] && o.setter && !run_setter(ctx, o, ctx->options[o.index])) {
            free_context(ctx);
            return nullptr;
        }
    }
    if (ctx->options[OPT_ROOT] == nullptr) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) {
            cry_ctx(ctx, nullptr, "%s: getcwd: %s", "mg_start", std::strerror(errno));
            ctx->options[OPT_ROOT] = strdup(".");
        } else {
            ctx->options[OPT_ROOT] = strdup(cwd);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(ctx->wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) ctx->wake_pipe[0] = ctx->wake_pipe[1] = -1;
    try {
        ctx->master = std::thread(master_thread, ctx);
    } catch (const std::system_error& e) {
        cry_ctx(ctx, nullptr, "%s: %s", "start_thread", e.what());
        free_context(ctx);
        return nullptr;
    }
    return ctx;
}

void mg_stop_now(mg_context* ctx) {
    if (ctx == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(ctx->thr_mutex);
        ctx->finish_open_at_stop = true;
    }
    mg_stop(ctx);
}

void mg_stop(mg_context* ctx) {
    if (ctx == nullptr) return;
    ctx->stop_flag.store(1);
    if (ctx->wake_pipe[1] >= 0) {
        char c = 1;
        ssize_t ignored = ::write(ctx->wake_pipe[1], &c, 1);
        (void)ignored;
    }
    {
        std::unique_lock<std::mutex> lock(ctx->thr_mutex);
        ctx->empty_cond.notify_all();
        ctx->stopped_cond.wait(lock, [&] { return ctx->stop_flag.load() == 2; });
    }
    if (ctx->master.joinable()) ctx->master.join();
    free_context(ctx);
}

int mg_set_option(mg_context* ctx, const char* name, const char* value) {
    const mg_option* o = find_option(name);
    if (o == nullptr) {
        cry_ctx(ctx, nullptr, "%s: No such option: [%s]", "mg_set_option", name);
        return -1;
    }
    std::lock_guard<std::mutex> lock(ctx->opt_mutex[o->index]);
    int ok = 1;
    if (o->setter) ok = o->setter(ctx, value) ? 1 : 0;
    std::free(ctx->options[o->index]);
    ctx->options[o->index] = value ? strdup(value) : nullptr;
    if (!ok) cry_ctx(ctx, nullptr, "%s(%s): failure", "mg_set_option", name);
    return ok;
}

std::string mg_get_option(mg_context* ctx, const char* name) {
    const mg_option* o = find_option(name);
    if (o == nullptr) return "";
    return option_value(ctx, o->index);
}

int mg_set_ports(mg_context* ctx, const char* ports) {
    std::lock_guard<std::mutex> lock(ctx->opt_mutex[OPT_PORTS]);
    return set_ports_option(ctx, ports) ? 1 : 0;
}

int mg_get_listening_port(mg_context* ctx) {
    std::lock_guard<std::mutex> lock(ctx->opt_mutex[OPT_PORTS]);
    if (ctx->num_listeners == 0) return -1;
    return ntohs(ctx->listeners[0].lsa.sin_port);
}

void mg_set_over_callback(mg_context* ctx, mg_callback_t fn, void* ud) { add_callback(ctx, nullptr, MG_OVER_CALLBACK, fn, ud); }
void mg_set_get_callback(mg_context* ctx, mg_callback_t fn, void* ud) { add_callback(ctx, nullptr, MG_GET_CALLBACK, fn, ud); }
void mg_set_post_callback(mg_context* ctx, mg_callback_t fn, void* ud) { add_callback(ctx, nullptr, MG_POST_CALLBACK, fn, ud); }
void mg_set_post_data_callback(mg_context* ctx, mg_callback_t fn, void* ud) {
    add_callback(ctx, nullptr, MG_POST_DATA_CALLBACK, fn, ud);
}
void mg_set_post_finished_callback(mg_context* ctx, mg_callback_t fn, void* ud) {
    add_callback(ctx, nullptr, MG_POST_FINISHED_CALLBACK, fn, ud);
}
void mg_set_uri_callback(mg_context* ctx, const char* pattern, mg_callback_t fn, void* ud) {
    add_callback(ctx, pattern, -1, fn, ud);
}
void mg_set_error_callback(mg_context* ctx, int code, mg_callback_t fn, void* ud) { add_callback(ctx, nullptr, code, fn, ud); }
void mg_set_log_callback(mg_context* ctx, mg_log_hook_t fn) { ctx->log_hook = fn; }

int64_t mg_write(mg_connection* conn, const void* buf, uint64_t len) {
    std::lock_guard<std::mutex> lock(conn->write_mutex);
    const char* p = static_cast<const char*>(buf);
    uint64_t sent = 0;
    while (sent < len) {
        uint64_t k = len - sent;
        if (k > 2147483647u) k = 2147483647u;
        long n = conn->stream ? conn->stream->writeSome(p + sent, static_cast<size_t>(k)) : -1;
        if (n <= 0) break;
        sent += static_cast<uint64_t>(n);
    }
    conn->num_bytes_sent += sent;
    return static_cast<int64_t>(sent);
}

int mg_printf(mg_connection* conn, const char* fmt, ...) {
    char buf[kBufSize];
    va_list ap;
    va_start(ap, fmt);
    int len = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (len < 0) {
        cry(conn, "vsnprintf error");
        return 0;
    }
    if (len >= static_cast<int>(sizeof buf)) {
        cry(conn, "truncating vsnprintf buffer: [%.*s]", 200, buf);
        len = static_cast<int>(sizeof buf) - 1;
    }
    return static_cast<int>(mg_write(conn, buf, static_cast<uint64_t>(len)));
}

const char* mg_get_header(const mg_connection* conn, const char* name) {
    const mg_request_info& ri = conn->request_info;
    for (int i = 0; i < ri.num_headers; ++i) {
        if (strcasecmp(name, ri.http_headers[i].name) == 0) return ri.http_headers[i].value;
    }
    return nullptr;
}

const mg_request_info* mg_get_request_info(const mg_connection* conn) { return &conn->request_info; }

namespace {
char* get_var_from(const char* buf, const char* name) {
    if (buf == nullptr || name == nullptr || *name == '\0') return nullptr;
    size_t name_len = std::strlen(name);
    for (const char* p = buf; *p; ++p) {
        if ((p == buf || p[-1] == '&') && std::strncmp(p, name, name_len) == 0 && p[name_len] == '=') {
            const char* v = p + name_len + 1;
            const char* e = std::strchr(v, '&');
            size_t n = e ? static_cast<size_t>(e - v) : std::strlen(v);
            char* out = static_cast<char*>(std::malloc(n + 1));
            if (out == nullptr) return nullptr;
            size_t j = 0;
            for (size_t i = 0; i < n; ++i) {
                if (v[i] == '%' && i + 2 < n + 0 + 1 && hexval(v[i + 1]) >= 0 && i + 2 < n && hexval(v[i + 2]) >= 0) {
                    out[j++] = static_cast<char>(hexval(v[i + 1]) * 16 + hexval(v[i + 2]));
                    i += 2;
                } else if (v[i] == '+') {
                    out[j++] = ' ';
                } else {
                    out[j++] = v[i];
                }
            }
            out[j] = '\0';
            return out;
        }
    }
    return nullptr;
}
}  // namespace

char* mg_get_var(const mg_connection* conn, const char* name) {
    char* v = get_var_from(conn->request_info.query_string, name);
    if (v == nullptr) v = get_var_from(conn->request_info.post_data, name);
    return v;
}

void send_error(mg_connection* conn, int status, const char* reason, const char* fmt, ...) {
    conn->request_info.status_code = status;
    mg_hook hook;
    if (find_callback(conn->ctx, status, true, &hook)) {
        hook.func(conn, &conn->request_info, hook.user_data);
        return;
    }
    char body[1024] = "";
    int len = 0;
    if (status >= 200 && status != 204 && status != 304) {
        len = std::snprintf(body, sizeof body, "Error %d: %s", status, reason);
        cry(conn, "%s", body);
        if (len < static_cast<int>(sizeof body) - 1) body[len++] = '\n';
        body[len] = '\0';
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(body + len, sizeof body - static_cast<size_t>(len), fmt, ap);
        va_end(ap);
        len = static_cast<int>(std::strlen(body));
    }
    mg_printf(conn, "HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\nContent-Length: %d\r\nConnection: close\r\n\r\n", status,
              reason, len);
    mg_write(conn, body, static_cast<uint64_t>(len));
}

void finish_connection(mg_connection* conn) {
    if (conn == nullptr || conn->finished.exchange(true)) return;
    mg_context* ctx = conn->ctx;
    call_hook(conn, MG_OVER_CALLBACK, nullptr);
    if (conn->stream) conn->stream->shutdownAndDrain();
    {
        std::lock_guard<std::mutex> lock(ctx->thr_mutex);
        if (ctx->num_open > 0) ctx->num_open--;
        ctx->open_connections.erase(conn);
        if (conn->counted) release_address(ctx, address_of(conn->client));
        ctx->thr_cond.notify_all();
    }
    release_connection(conn);
}

void mg_clear_read_deadline(mg_connection* conn) {
    if (conn && conn->stream) conn->stream->clearDeadline();
}

bool mg_store_body_in(mg_connection* conn, int fd, uint64_t up_to) {
    if (conn == nullptr || !conn->stream || fd < 0) return false;
    const uint64_t length = content_length(conn);
    if (length == UINT64_MAX || std::min(length, up_to) < kStoreBodyMin || !conn->stream->canMove()) return false;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    stop_storing(conn);
    conn->store_fd = copy;
    conn->store_upto = up_to;
    return true;
}

void mg_retain_connection(mg_connection* conn) { conn->refs.fetch_add(1); }

void mg_release_connection(mg_connection* conn) { release_connection(conn); }

void send_opened_file_stream(mg_connection* conn, FILE* fp, uint64_t len) {
    char buf[1024];
    while (len > 0) {
        size_t to_read = len < sizeof buf ? static_cast<size_t>(len) : sizeof buf;
        size_t n = std::fread(buf, 1, to_read, fp);
        if (n == 0) break;
        if (mg_write(conn, buf, n) != static_cast<int64_t>(n)) break;
        len -= n;
    }
}

uint32_t mg_get_local_ip(const mg_connection* conn) {
    // Asked of the socket when wanted, not at every accept.
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(conn->client.sock, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
    return ntohl(local.sin_addr.s_addr);
}

void mg_serve_stream(mg_context* ctx, std::shared_ptr<lan::http::MgStream> stream, uint32_t remoteIp, int remotePort) {
    mg_socket sock;
    sock.rsa.sin_family = AF_INET;
    sock.rsa.sin_addr.s_addr = htonl(remoteIp);
    sock.rsa.sin_port = htons(static_cast<uint16_t>(remotePort));
    {
        std::lock_guard<std::mutex> lock(ctx->thr_mutex);
        ctx->num_open++;
    }
    mg_connection* conn = new_connection(ctx, sock);
    conn->stream = std::move(stream);
    serve(conn);
}

mg_stats mg_get_stats(mg_context* ctx) {
    std::lock_guard<std::mutex> lock(ctx->thr_mutex);
    return mg_stats{ctx->num_threads, ctx->num_idle, static_cast<int>(ctx->queue.size()), ctx->num_open, ctx->max_queued,
                    ctx->num_heads.load()};
}
