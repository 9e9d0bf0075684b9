/*
 * Checks that posts reach observers by name, carrying an object and user info, and that removal by
 * id or by owner stops delivery. Each test uses its own center.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"

using namespace core;

TEST(NotificationCenter, DeliversByNameWithObjectAndUserInfo) {
    NotificationCenter center;
    std::string got;
    int owner = 0;
    center.addObserver("kv_app_file_transfer_finish", [&](const Notification& n) {
        // any_cast needs the exact type, so the post passes a std::string; a bare literal would
        // make it throw.
        got = std::any_cast<std::string>(n.object) + n.userInfo["k"].get<std::string>();
    }, &owner);
    center.post("other");
    EXPECT_EQ(got, "");
    center.post("kv_app_file_transfer_finish", std::string("task"), Value{{"k", "!"}});
    EXPECT_EQ(got, "task!");
}

TEST(NotificationCenter, ObserverRemovedDuringPostIsNotCalled) {
    NotificationCenter center;
    int second = 0;
    // Declared first and captured by reference, because the first observer is registered before
    // the second one's id exists.
    NotificationCenter::ObserverId secondId = 0;
    center.addObserver("n", [&](const Notification&) { center.removeObserver(secondId); });
    secondId = center.addObserver("n", [&](const Notification&) { ++second; });
    center.post("n");
    EXPECT_EQ(second, 0);
}

TEST(NotificationCenter, RemoveByOwnerDropsAllItsObservers) {
    NotificationCenter center;
    int calls = 0, owner = 0;
    center.addObserver("a", [&](const Notification&) { ++calls; }, &owner);
    center.addObserver("b", [&](const Notification&) { ++calls; }, &owner);
    center.removeObserver(&owner);
    center.post("a");
    center.post("b");
    EXPECT_EQ(calls, 0);
}
