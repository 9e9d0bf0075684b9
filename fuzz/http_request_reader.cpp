// The embedded server's request reader over arbitrary bytes. The first byte picks how the rest
// is cut into reads, so heads and bodies split at every place get exercised.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lan/http/server/mg_server.h"

namespace {

std::vector<mg_connection*>* gOpen = nullptr;
volatile size_t sink = 0;

void keep(mg_connection* conn, const mg_request_info* ri, void*) {
    // Touch what a hook reads.
    size_t n = 0;
    for (int i = 0; i < ri->num_headers; ++i) n += static_cast<size_t>(ri->http_headers[i].name[0] + ri->http_headers[i].value[0]);
    sink = n;
    (void)mg_get_header(conn, "Content-Length");
    mg_retain_connection(conn);  // answered after the reader is done, perhaps after a stall ended it
    gOpen->push_back(conn);
}
void chunk(mg_connection*, const mg_request_info*, void* arg) {
    auto* pd = static_cast<mg_post_data*>(arg);
    int sum = 0;
    for (int i = 0; i < pd->length; ++i) sum += pd->data[i];
    sink = static_cast<size_t>(sum);
}
void nothing(mg_connection*, const mg_request_info*, void*) {}

mg_context* context() {
    static mg_context* ctx = [] {
        setenv("KALVERNO_LOG", "0", 1);
        static std::vector<mg_connection*> open;
        gOpen = &open;
        mg_context* c = mg_start();
        mg_set_log_callback(c, [](mg_connection*, const char*) {});
        mg_set_get_callback(c, keep, nullptr);
        mg_set_post_callback(c, keep, nullptr);
        mg_set_post_data_callback(c, chunk, nullptr);
        mg_set_post_finished_callback(c, nothing, nullptr);
        mg_set_over_callback(c, nothing, nullptr);
        return c;
    }();
    return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mg_context* ctx = context();
    auto stream = std::make_shared<lan::http::MgMemoryStream>();
    size_t step = size > 0 ? 1 + data[0] % 97 : 1;
    for (size_t at = size > 0 ? 1 : 0; at < size; at += step) {
        size_t n = size - at < step ? size - at : step;
        stream->addRead(std::string(reinterpret_cast<const char*>(data) + at, n));
    }
    mg_serve_stream(ctx, stream, 0x7f000001, 40000);
    for (auto* c : *gOpen) {
        finish_connection(c);
        mg_release_connection(c);
    }
    gOpen->clear();
    return 0;
}
