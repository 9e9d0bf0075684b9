// kalverno on the real ports in a network namespace beside kalverno-cloud, with a peer
// kalverno-lan in the other namespace: the peer meets the app as a phone (product 25). (Offers to
// the app: OfferNetnsTest.cpp.)
#include <gtest/gtest.h>

#include <sstream>

#include "AppProcess.h"
#include "Netns.h"
#include "NetnsEvents.h"
#include "platform/foundation/FileManager.h"

namespace {

using namespace std::chrono_literals;

using kvtest::events;

TEST(KalvernoPeer, ThePeerMeetsTheAppAsAPhone) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    const std::string appHome = pair->makeHome(0), peerHome = pair->makeHome(1);
    // The cloud service on the app's own loopback.
    auto* cloud = pair->spawn(0, {KV_BINARY_DIR "/kalverno-cloud", "--data", appHome + "/cloud", "--port", "8960",
                                  "--seed-demo"});
    ASSERT_TRUE(cloud->waitForOutput("port 8960", 20s)) << cloud->errorOutput();
    kvtest::AppProcess::Options o;
    o.home = appHome + "/home";
    o.manualClock = false;
    core::files::createDirectory(o.home);
    auto env = kvtest::CloudProcess::envFor("http://127.0.0.1:8960");
    env["KALVERNO_UI_RESOURCES_DIR"] = KV_BINARY_DIR "/resources/pictures";
    auto* appProcess = pair->spawn(0, kvtest::AppProcess::argv(o), env);
    std::string why;
    auto app = kvtest::AppProcess::attach(*appProcess, o, &why);
    ASSERT_TRUE(app) << why << appProcess->errorOutput();

    auto* peer = pair->spawn(1, {KV_BINARY_DIR "/kalverno-lan", "--home", peerHome, "--accept"});
    ASSERT_TRUE(peer->waitForOutput("\"event\":\"peer_met\"", 30s)) << peer->output() << peer->errorOutput();
    auto met = events(*peer, "peer_met");
    ASSERT_FALSE(met.empty());
    EXPECT_EQ(met[0].value("product_id", 0), 25);
    EXPECT_EQ(met[0].value("ip", ""), pair->address(0));

    EXPECT_TRUE(app->ask({{"cmd", "dump"}}).value("ok", false));
}

}  // namespace
