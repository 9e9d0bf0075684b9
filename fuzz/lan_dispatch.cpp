// The LAN engine's request dispatch above the request reader: requests from a peer go through
// the embedded server's reader into the server binding (command path, body path, the device
// Cookie) and on to the command processor and the task manager, with a monitor that accepts
// or refuses offers. Up to four requests per input, separated by the line "@next@"; in each,
// "@tid@" stands for the transaction id the previous answer carried, so an accepted offer can
// be followed by its file bodies. The engine lives in a private home removed at exit and is
// made afresh for each input; time stands still (manual clock), so no timer ends a task.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PrivateFolder.h"
#include "lan/LwSpider.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/http/LwHttpInterface.h"
#include "lan/http/server/MgStream.h"
#include "lan/http/server/mg_server.h"
#include "lan/processor/ILwServerMonitor.h"
#include "lan/processor/LwShakeFileGroup.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"

namespace {


struct Monitor : ILwServerMonitor {
    std::atomic<bool> accept{true};
    void onReceivedUploadFilesRequest(std::shared_ptr<LwShakeFileGroup>, std::shared_ptr<LwDevice>,
                                      std::shared_ptr<ILwServerMonitorSession> session) override {
        session->responseWithChooise(accept.load());
    }
};

// The binding's hooks, as LwHttpInterface installs them on its own server.
void onHead(mg_connection* c, const mg_request_info* i, void* u) { LwHttpInterface::instance().resciveRequest(c, i, u); }
void onData(mg_connection* c, const mg_request_info* i, void* arg) {
    auto* pd = static_cast<mg_post_data*>(arg);
    LwHttpInterface::instance().resciveRequest(c, i, pd ? pd->data : nullptr, pd ? pd->length : 0);
}
void onFinished(mg_connection* c, const mg_request_info* i, void*) { LwHttpInterface::instance().resciveRequestFinished(c, i); }
void onOver(mg_connection* c, const mg_request_info* i, void*) { LwHttpInterface::instance().over_request(c, i); }

struct Fixture {
    std::string home;
    mg_context* ctx = nullptr;
    std::shared_ptr<Monitor> monitor = std::make_shared<Monitor>();
    std::shared_ptr<core::ManualClock> clock;
};

Fixture& fixture() {
    static Fixture* f = [] {
        core::setLogEnabled(false);
        auto* f = new Fixture;
        f->home = kvfuzz::privateFolder("kv-fuzz-lan-dispatch");
        core::AppHome::setPath(f->home);
        f->clock = core::ManualClock::install();
        core::Settings::instance().set("lan.http.port", "127.0.0.1:0");
        // Discovery, which the engine starts, stays on loopback and off the real port.
        core::Settings::instance().set("device.wifi_interface", "lo");
        core::Settings::instance().set("lan.ssdp.port", "0");
        SMPDbUtil::defaultSMPDb().createDatabase();
        f->ctx = mg_start();
        mg_set_log_callback(f->ctx, [](mg_connection*, const char*) {});
        mg_set_get_callback(f->ctx, onHead, nullptr);
        mg_set_post_callback(f->ctx, onHead, nullptr);
        mg_set_post_data_callback(f->ctx, onData, nullptr);
        mg_set_post_finished_callback(f->ctx, onFinished, nullptr);
        mg_set_over_callback(f->ctx, onOver, nullptr);
        std::atexit([] {
            LwSpider::resetForTesting();
            LwHttpInterface::resetForTesting();
            SMPDbUtil::releaseDefault();
        });
        return f;
    }();
    return *f;
}

std::string transactionIdIn(const std::string& answer) {
    const std::string name = "transaction_id=";
    size_t at = answer.find(name);
    if (at == std::string::npos) return {};
    at += name.size();
    return answer.substr(at, answer.find_first_of(";\r\n", at) - at);
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    // Each input is a second later: a transaction id is the peer's, the second and one of 1000
    // numbers, and the tasks stored by earlier inputs would otherwise take every id of a clock
    // that never moves (the engine then looks for a free one for ever).
    f.clock->advanceSeconds(1);
    std::string input(reinterpret_cast<const char*>(data), size);
    f.monitor->accept = !(size > 0 && (data[0] & 1));
    LwSpider::defaultSpider().setSpiderMonitor(f.monitor);

    std::string tid;
    size_t from = 0;
    for (int n = 0; n < 4 && from <= input.size(); ++n) {
        size_t cut = input.find("@next@\n", from);
        std::string request = input.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
        from = cut == std::string::npos ? input.size() + 1 : cut + 7;
        replaceAll(request, "@tid@", tid);
        auto stream = std::make_shared<lan::http::MgMemoryStream>();
        stream->addRead(request);
        // The worker waits for the monitor's answer, which comes on the main run loop.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            mg_serve_stream(f.ctx, stream, 0x7f000001, 40000);
            done = true;
            core::RunLoop::main().post([] {});  // wakes the loop to see it
        });
        core::RunLoop::main().runUntil([&] { return done.load(); }, core::seconds(10));
        worker.join();
        core::RunLoop::main().runUntilIdle();
        if (auto id = transactionIdIn(stream->written()); !id.empty()) tid = id;
    }

    LwSpider::resetForTesting();
    core::RunLoop::main().runUntilIdle();
    core::RunLoop::main().clearForTesting();
    core::NotificationCenter::defaultCenter().removeAllForTesting();
    return 0;
}
