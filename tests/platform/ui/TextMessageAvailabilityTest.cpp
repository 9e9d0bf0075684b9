/*
 * Checks that the answer to whether the device can send text follows one setting: no while unset,
 * yes for three spellings, no for "0".
 */
#include <gtest/gtest.h>

#include "TempHome.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/MessageComposeViewController.h"

TEST(MessageComposeViewController, SendsTextOnlyWhereTheSettingSaysTheDeviceCan) {
    kvtest::TempHome home;
    EXPECT_FALSE(ui::MessageComposeViewController::canSendText());
    for (const char* yes : {"1", "true", "yes"}) {
        core::Settings::instance().set("device.can_send_text", yes);
        EXPECT_TRUE(ui::MessageComposeViewController::canSendText()) << yes;
    }
    // Overwrites the last yes, so an answer remembered from the earlier calls would fail here.
    core::Settings::instance().set("device.can_send_text", "0");
    EXPECT_FALSE(ui::MessageComposeViewController::canSendText());
}
