// Device records, the merge rule of the screens' device, and the transport contexts.
#include <gtest/gtest.h>

#include "lan/LwDeviceContext.h"
#include "lan/LwPeer.h"
#include "lan/LwProxyDevice.h"
#include "lan/LwServerRequest.h"
#include "lan/http/LwWifiContext.h"

namespace {

// Checks the plain data side of the device model, without any network traffic. LwPeer records are
// made by this helper or by hand and placed in the numbered slots of an LwProxyDevice, which
// answers from the slot its preference flag names. The device type also decides the transport
// context, and of the types tried only 1 has one. The name made from the address tells apart peers
// that share an id. The last tests cover the server request record, whose answer copies a peer's
// fields into the response cookies.
std::shared_ptr<LwPeer> peer(const std::string& id, int type, const std::string& ip) {
    auto p = LwPeer::create();
    p->mPeerId = id;
    p->mDeviceType = type;
    p->mIp = ip;
    p->mProductType = 24;
    p->mDeviceName = "name-" + ip;
    return p;
}

// A device of the base class has no context, so callers must be ready for null.
TEST(LwDevice, BaseAnswersProduct25Transport2AndNoContext) {
    LwDevice d;
    EXPECT_EQ(d.getProductType(), 25);
    EXPECT_EQ(d.getDeviceType(), 2);
    EXPECT_EQ(d.getContext(), nullptr);
    EXPECT_EQ(d.getPeerId(), "");
    EXPECT_EQ(d.getAuth(), "");
}

TEST(LwPeer, NewRecordHasAuthZeroAndEmptyFields) {
    LwPeer p;
    EXPECT_EQ(p.mAuth, "0");
    EXPECT_EQ(p.mProductType, 0);
    EXPECT_EQ(p.mDeviceType, 0);
    EXPECT_EQ(p.getContext(), nullptr);
    // The context follows the type at the time of the call and isn't fixed at creation: the same
    // record goes from null to the Wi-Fi context.
    p.mDeviceType = 1;
    EXPECT_EQ(p.getContext(), &LwWifiContext::defaultContext());
}

TEST(LwPeer, CopyCarriesTenFieldsAndDropsUserNameAndUiVersion) {
    LwPeer p;
    p.mPeerId = "a1";
    p.mDeviceName = "Kitchen";
    p.mUserName = "user";
    p.mProductType = 26;
    p.mDeviceType = 1;
    p.mIp = "10.0.0.7";
    p.mPort = "2146";
    p.mAuth = "1";
    p.mOsVersion = "Linux";
    p.mUiVersion = "2.5";
    p.mIconPath = "/x/a1";
    p.mIconModifyTime = "stamp";
    auto c = p.copy();
    EXPECT_EQ(c->mPeerId, "a1");
    EXPECT_EQ(c->mDeviceName, "Kitchen");
    EXPECT_EQ(c->mProductType, 26);
    EXPECT_EQ(c->mDeviceType, 1);
    EXPECT_EQ(c->mIp, "10.0.0.7");
    EXPECT_EQ(c->mPort, "2146");
    EXPECT_EQ(c->mAuth, "1");
    EXPECT_EQ(c->mOsVersion, "Linux");
    EXPECT_EQ(c->mIconPath, "/x/a1");
    EXPECT_EQ(c->getIconPathModifyTime(), "stamp");
    // The source held "user" and "2.5", so the empty strings show that copy() leaves these two
    // out. Code that needs them must carry them over itself.
    EXPECT_EQ(c->mUserName, "");
    EXPECT_EQ(c->mUiVersion, "");
}

// The flag starts at 2 although that slot is empty, so the getters have to cope with a missing
// peer; product type 0 here differs from the 25 of the base class.
TEST(LwProxyDevice, NewDeviceAnswersFromTheEmptySlot2) {
    LwProxyDevice d;
    EXPECT_EQ(d.mPreferenceFlag, 2u);
    EXPECT_EQ(d.getPeerId(), "");
    EXPECT_EQ(d.getProductType(), 0);
    EXPECT_EQ(d.getContext(), nullptr);
}

TEST(LwProxyDevice, PreferenceFollowsTheFirstFilledSlotOf0And1) {
    LwProxyDevice d;
    auto wifi = peer("a1", 1, "10.0.0.7");
    // Slot 0 is empty, so slot 1 becomes the preference and its peer answers.
    d.setPeer(wifi, 1);
    EXPECT_EQ(d.mPreferenceFlag, 1u);
    EXPECT_EQ(d.getIp(), "10.0.0.7");
    EXPECT_EQ(d.getProductType(), 24);
    EXPECT_EQ(d.getContext(), &LwWifiContext::defaultContext());
    // The peer itself holds "0", the default, yet the proxy answers with an empty string.
    EXPECT_EQ(d.getAuth(), "");  // never forwarded

    auto other = peer("a1", 0, "10.9.9.9");
    // Slot 0 wins over slot 1 even though it was filled later; clearing it below hands the
    // preference back to slot 1.
    d.setPeer(other, 0);
    EXPECT_EQ(d.mPreferenceFlag, 0u);
    EXPECT_EQ(d.getIp(), "10.9.9.9");
    EXPECT_EQ(d.getContext(), nullptr);  // transport 0 has no context

    d.setPeer(nullptr, 0);
    EXPECT_EQ(d.mPreferenceFlag, 1u);
    EXPECT_EQ(d.getIp(), "10.0.0.7");

    // Emptying the only filled slot keeps the preference there: nothing answers.
    d.setPeer(nullptr, 1);
    EXPECT_EQ(d.mPreferenceFlag, 1u);
    EXPECT_EQ(d.getPeerId(), "");
    EXPECT_EQ(d.getContext(), nullptr);

    // Types above 2 change nothing; slot 2 never becomes the preference.
    d.setPeer(wifi, 3);
    d.setPeer(wifi, 2);
    EXPECT_EQ(d.mPreferenceFlag, 1u);
    // Slot 2 now holds a peer, but the flag still names the empty slot 1, so the id stays empty.
    EXPECT_EQ(d.getPeerId(), "");
}

TEST(LwProxyDevice, CopyHoldsTheSamePeersOfSlots0And1AndNothingIn2) {
    LwProxyDevice d;
    auto p0 = peer("a1", 0, "1.1.1.1");
    auto p1 = peer("a1", 1, "2.2.2.2");
    auto p2 = peer("a1", 2, "3.3.3.3");
    d.setPeer(p1, 1);
    d.setPeer(p2, 2);
    d.setPeer(p0, 0);
    auto c = d.copy();
    // Compares pointers, not contents: the copy shares its peers with the original, so a change to
    // one of them is seen through both.
    EXPECT_EQ(c->mProxy[0], p0);
    EXPECT_EQ(c->mProxy[1], p1);
    EXPECT_EQ(c->mProxy[2], nullptr);
    EXPECT_EQ(c->mPreferenceFlag, 0u);
}

TEST(LwDeviceContext, OnlyTransport1HasAContext) {
    EXPECT_EQ(LwDeviceContext::getContextByType(0), nullptr);
    EXPECT_EQ(LwDeviceContext::getContextByType(2), nullptr);
    EXPECT_EQ(LwDeviceContext::getContextByType(1), &LwWifiContext::defaultContext());
}

TEST(LwServerRequest, KeyIsTheRecordsOwnAddressAndUserDataIsReplaced) {
    auto r = std::make_shared<LwServerRequest>(1);
    char text[32];
    // The key is the address printed as text, so it tells records apart only while they exist; a
    // later record may get the same address.
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(r.get()));
    EXPECT_EQ(r->mProxy, text);
    EXPECT_EQ(r->mType, 1);
    EXPECT_TRUE(r->mHeaders.empty());
    r->setUserData(std::string("one"));
    r->setUserData(42);
    // The cast to int would throw if the earlier string were still stored.
    EXPECT_EQ(std::any_cast<int>(r->getUserData()), 42);
}

TEST(LwServerRequest, AnsweringWritesTheDeviceCookiesIntoTheResponse) {
    auto r = std::make_shared<LwServerRequest>(1);
    // The response is attached by hand because no server made this request; answering then only
    // fills its cookie map, which can be read directly.
    r->mResponse = std::make_shared<LwServerResponse>();
    auto me = peer("00aa00aa00aa", 1, "10.0.0.2");
    // The helper leaves the port empty, so it is set here for kv_port to be checked.
    me->mPort = "2146";
    r->responseWithDevice(me);
    auto& c = r->mResponse->mCookies;
    EXPECT_EQ(c.at("server_type"), "kal_verno");
    EXPECT_EQ(c.at("peer_id"), "00aa00aa00aa");
    EXPECT_EQ(c.at("ip"), "10.0.0.2");
    EXPECT_EQ(c.at("kv_port"), "2146");
    // The number 24 from the helper is written as text.
    EXPECT_EQ(c.at("product_id"), "24");
}

}  // namespace
