#pragma once
// The embedded HTTP/1.0 and HTTP/1.1 server that peers on the LAN talk to.
//
// One master thread accepts connections and reads their request heads over non-blocking sockets,
// so a connection costs a worker only once its head is whole (or has ended, or its deadline
// passed); at most "lan.http.max_heads" (512) unfinished heads are read at once, the oldest
// going first. Whole heads pass through a queue of 20 to worker threads (at most "max_threads";
// an idle worker is reused before another is started; a worker idle for "idle_time" + 1 seconds
// ends). A worker takes the request head, runs the hook registered for the method, passes every read of a POST
// body to the body-chunk hook as it arrives (nothing is buffered), runs the body-end hook, and
// leaves the connection open. The owner of the hooks answers later, on any thread, with
// mg_write()/mg_printf() and then finish_connection(). Every connection is finished exactly
// once; the connection record and its socket stay valid until then, even after the worker has
// moved on. Hooks run on worker threads, concurrently for different connections.
//
// A listener hands a connection over once its first bytes came, or a second after it connected
// when it sends nothing (so accepting and reading the head are one wake of the master).
//
// What a caller can get wrong: a connection the owner never finishes stays open, and mg_stop()
// waits for it. A connection's head and body must arrive within "read_timeout" seconds (30) of
// its connecting, one deadline for all its reads, else the server finishes it; an owner that
// ends a body by its own timer lifts the deadline with mg_clear_read_deadline(). At most
// "max_per_address" connections (16) from one peer address are open or queued at once; one more
// is closed at accept. A body never reaches the hooks beyond its Content-Length. The target is
// URL-decoded and otherwise handed over as it came.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "lan/http/server/MgStream.h"

struct mg_context;
struct mg_connection;

struct mg_header {
    char* name;
    char* value;
};

struct mg_request_info {
    char* request_method;
    char* uri;
    char* query_string;
    char* post_data;
    char* remote_user;
    uint32_t remote_ip;  // host byte order
    int remote_port;
    int post_data_len;
    int http_version_major;
    int http_version_minor;
    int status_code;
    int num_headers;
    mg_header http_headers[64];
};

// The third argument of the body-chunk hook: data holds length bytes of the body. For bytes that
// went straight into the file the hook's owner named (mg_store_body_in), data is null and
// stored says what became of them: 1, all length bytes are in that file; -1, length bytes were
// taken from the connection but not all of them could be written there (the body is lost).
struct mg_post_data {
    const char* data;
    int length;
    int stored = 0;
};

typedef void (*mg_callback_t)(mg_connection* conn, const mg_request_info* info, void* user_data);

// Pseudo status codes under which the five hooks are registered.
enum {
    MG_OVER_CALLBACK = 49,
    MG_GET_CALLBACK = 50,
    MG_POST_CALLBACK = 51,
    MG_POST_DATA_CALLBACK = 52,
    MG_POST_FINISHED_CALLBACK = 53,
};

mg_context* mg_start();
void mg_stop(mg_context* ctx);
// The same, for an owner that is going away: connections still open are finished by the server
// (their readers wake and run the body-end hook) instead of waiting for the owner's answers.
void mg_stop_now(mg_context* ctx);
// 1 (or the setter's non-zero result) on success, 0 when the setter failed, -1 unknown name.
int mg_set_option(mg_context* ctx, const char* name, const char* value);
// A copy of the option's current value, or an empty text.
std::string mg_get_option(mg_context* ctx, const char* name);
int mg_set_ports(mg_context* ctx, const char* ports);
// The port the first listener is bound to (useful when "ports" asked for port 0), or -1.
int mg_get_listening_port(mg_context* ctx);

void mg_set_over_callback(mg_context* ctx, mg_callback_t fn, void* user_data);
void mg_set_get_callback(mg_context* ctx, mg_callback_t fn, void* user_data);
void mg_set_post_callback(mg_context* ctx, mg_callback_t fn, void* user_data);
void mg_set_post_data_callback(mg_context* ctx, mg_callback_t fn, void* user_data);
void mg_set_post_finished_callback(mg_context* ctx, mg_callback_t fn, void* user_data);
void mg_set_uri_callback(mg_context* ctx, const char* pattern, mg_callback_t fn, void* user_data);
// Any other pseudo status code (for example a hook that replaces an error reply).
void mg_set_error_callback(mg_context* ctx, int code, mg_callback_t fn, void* user_data);
typedef void (*mg_log_hook_t)(mg_connection* conn, const char* message);
void mg_set_log_callback(mg_context* ctx, mg_log_hook_t fn);

int64_t mg_write(mg_connection* conn, const void* buf, uint64_t len);
int mg_printf(mg_connection* conn, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
const char* mg_get_header(const mg_connection* conn, const char* name);
const mg_request_info* mg_get_request_info(const mg_connection* conn);
// Form variable: the query string first, then post data; a newly allocated decoded copy
// (free() it), or nullptr.
char* mg_get_var(const mg_connection* conn, const char* name);
void send_error(mg_connection* conn, int status, const char* reason, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void finish_connection(mg_connection* conn);
// Keeps the connection record (and its socket descriptor) alive beyond finish_connection(), so
// an owner that may answer late never touches freed memory. Every retain needs one release.
void mg_retain_connection(mg_connection* conn);
void mg_release_connection(mg_connection* conn);
// From now on this connection's reads wait as long as the peer takes: the owner ends the body
// itself (with an answer or finish_connection). Call it from the head hook.
void mg_clear_read_deadline(mg_connection* conn);
// The rest of this request's body, up to body offset up_to, goes from the socket straight into
// fd, at fd's position, without passing through the server's buffers: where the connection can
// (a plain TCP stream; a body of at least 1 MiB, for which a pipe pays), else the call does
// nothing and the body comes to the hook as bytes. The body-chunk hook hears of stored bytes
// with mg_post_data::stored set, in body order, bytes beyond up_to as usual. The server writes
// through its own duplicate of fd, so the caller may close fd at any time (what is written after
// that goes to the file fd named). Call it from the POST hook, on the worker's thread. Returns
// whether the body will be stored.
bool mg_store_body_in(mg_connection* conn, int fd, uint64_t up_to);
// Streams len bytes of an open file in chunks of at most 1024 bytes.
void send_opened_file_stream(mg_connection* conn, FILE* fp, uint64_t len);
// The connection's local IPv4 address (host byte order), 0 when unknown.
uint32_t mg_get_local_ip(const mg_connection* conn);

// Serves one connection over the given stream on the calling thread, exactly as a worker would:
// the request path without sockets (table tests, fuzzing).
void mg_serve_stream(mg_context* ctx, std::shared_ptr<lan::http::MgStream> stream, uint32_t remoteIp,
                     int remotePort);

struct mg_stats {
    int threads;       // live workers
    int idle;          // workers waiting for a connection
    int queued;        // accepted connections waiting for a worker
    int open;          // connections taken by a worker and not yet finished
    int max_queued;    // the most ever queued at once
    int heads;         // accepted connections whose heads are still being read, or wait for room
};
mg_stats mg_get_stats(mg_context* ctx);
