/*
 * Checks how reachability targets are classified, which flags they give, and when changes are
 * reported. Most tests inject flags and drain the main run loop, so reports arrive at known
 * points. The last one makes a real route change inside a private network namespace, on a thread
 * with its own run loop.
 */
#include "platform/foundation/Reachability.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>

#include "platform/foundation/Thread.h"
#include "TempHome.h"

using core::Reachability;
using core::RunLoop;
using namespace std::chrono_literals;

namespace {

sockaddr_in ipv4(const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

}  // namespace

TEST(Reachability, TargetsAreMadeFromNamesAndAddresses) {
    EXPECT_EQ(Reachability::withHostName(""), nullptr);
    EXPECT_EQ(Reachability::withHostName("cloud.example")->kind(), Reachability::Kind::HostName);
    EXPECT_EQ(Reachability::withHostName("10.1.2.3")->kind(), Reachability::Kind::Address);
    EXPECT_EQ(Reachability::withAddress(ipv4("0.0.0.0"))->kind(), Reachability::Kind::DefaultRoute);
    EXPECT_EQ(Reachability::withAddress(ipv4("169.254.0.0"))->kind(), Reachability::Kind::LinkLocal);
    sockaddr_in wrong{};
    wrong.sin_family = AF_INET6;
    EXPECT_EQ(Reachability::withAddress(wrong), nullptr);
}

TEST(Reachability, LoopbackIsReachableLocalAndDirect) {
    auto r = Reachability::withAddress(ipv4("127.0.0.1"));
    auto flags = r->flags();
    ASSERT_TRUE(flags);
    EXPECT_TRUE(*flags & Reachability::Reachable);
    EXPECT_TRUE(*flags & Reachability::IsLocalAddress);
    EXPECT_TRUE(*flags & Reachability::IsDirect);
    EXPECT_FALSE(*flags & Reachability::IsWWAN);
    // Whatever this machine's routes are, the default-route flags can be read.
    EXPECT_TRUE(Reachability::withAddress(ipv4("0.0.0.0"))->flags());
}

TEST(Reachability, InjectedFlagsAreReportedOnceWhenTheyChange) {
    kvtest::TempHome home;
    auto r = Reachability::withAddress(ipv4("0.0.0.0"));
    std::vector<uint32_t> reports;
    r->setCallback([&](uint32_t f) { reports.push_back(f); });
    // Sets a known starting value before scheduling, so the next injected value counts as a change
    // whatever this machine's network is.
    r->setFlagsForTesting(0);
    ASSERT_TRUE(r->schedule());
    r->setFlagsForTesting(Reachability::Reachable);
    RunLoop::main().runUntilIdle();
    r->setFlagsForTesting(Reachability::Reachable);  // no change, no report
    RunLoop::main().runUntilIdle();
    r->setFlagsForTesting(Reachability::Reachable | Reachability::IsWWAN | Reachability::TransientConnection);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(reports, (std::vector<uint32_t>{Reachability::Reachable,
                                              Reachability::Reachable | Reachability::IsWWAN |
                                                  Reachability::TransientConnection}));
    // After unscheduling, even a real change of flags must add nothing to the two reports already
    // made.
    r->unschedule();
    r->setFlagsForTesting(0);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(reports.size(), 2u);

    // The process-wide injection reaches every scheduled object.
    auto a = Reachability::withHostName("cloud.example");
    auto b = Reachability::withAddress(ipv4("0.0.0.0"));
    int aReports = 0, bReports = 0;
    a->setCallback([&](uint32_t) { ++aReports; });
    b->setCallback([&](uint32_t) { ++bReports; });
    Reachability::injectFlagsForTesting(0);
    a->schedule();
    b->schedule();
    Reachability::injectFlagsForTesting(Reachability::Reachable);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(aReports, 1);
    EXPECT_EQ(bReports, 1);
    EXPECT_EQ(a->flags(), Reachability::Reachable);
    // Ends the process-wide injection, which would otherwise still apply to later tests.
    Reachability::injectFlagsForTesting(std::nullopt);
    RunLoop::main().runUntilIdle();
}

// A real route change, in a network namespace of the test's own: bringing loopback up and
// pointing a default route at it must wake the netlink source and report Reachable.
TEST(Reachability, RouteChangesInAPrivateNamespaceAreReported) {
    kvtest::TempHome home;
    core::Thread thread("netns");
    thread.start();
    // Carries the outcome of the setup to the test thread. Each way out of the lambda sets it
    // exactly once, with an empty text meaning success.
    std::promise<std::string> setup;
    std::shared_ptr<Reachability> r;
    std::atomic<uint32_t> reported{0};
    std::atomic<int> reports{0};
    thread.runLoop().invoke([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            setup.set_value(std::string("unshare: ") + std::strerror(errno));
            return;
        }
        // Made after unshare and on this thread, so that it looks at the new namespace and not at
        // the machine's own network.
        r = Reachability::withAddress(ipv4("0.0.0.0"));
        r->setCallback([&](uint32_t f) {
            reported = f;
            ++reports;
        });
        // A new namespace has no routes, so the flags must be present and zero; an empty optional
        // also compares unequal to 0u and ends the setup here.
        if (r->flags() != 0u) {
            setup.set_value("a fresh namespace already has a default route");
            return;
        }
        setup.set_value(r->schedule() ? "" : "schedule failed");
    });
    const std::string problem = setup.get_future().get();
    // Being refused a namespace is a limit of the environment, so it skips the test; other setup
    // problems fail it.
    if (problem.rfind("unshare", 0) == 0) GTEST_SKIP() << problem;
    ASSERT_EQ(problem, "");

    thread.runLoop().invoke([&] {
        // The socket sends nothing; it is only a handle for the interface and route ioctls. It has
        // to be opened on this thread to belong to the private namespace.
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq req{};
        std::strcpy(req.ifr_name, "lo");
        // The current flags are read first so that setting IFF_UP keeps the others. The interface
        // must be up before the route is added, as the kernel refuses a route through a device
        // that is down.
        ioctl(fd, SIOCGIFFLAGS, &req);
        req.ifr_flags |= IFF_UP;
        ASSERT_EQ(ioctl(fd, SIOCSIFFLAGS, &req), 0);
        rtentry route{};
        auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
        dst->sin_family = AF_INET;
        auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
        mask->sin_family = AF_INET;
        char dev[] = "lo";
        route.rt_dev = dev;
        route.rt_flags = RTF_UP;
        ASSERT_EQ(ioctl(fd, SIOCADDRT, &route), 0) << std::strerror(errno);
        close(fd);
    });
    // Waits at most 200 times 10 ms, about two seconds, and stops at the first report. The
    // counters are atomic because this thread reads them while the callback writes them.
    for (int i = 0; i < 200 && reports == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(reports.load(), 1);
    EXPECT_TRUE(reported & Reachability::Reachable);
    // Releases the object on the thread that scheduled it, while its loop still runs.
    thread.runLoop().invoke([&] { r.reset(); });
    thread.stop();
    thread.join();
}
