/*
 * Builds a new plain LwPeer field by field, so changing the result leaves the peer other threads
 * hold untouched.
 */
#include "lan/LwPeer.h"

std::shared_ptr<LwPeer> LwPeer::copy() const {
    auto p = std::make_shared<LwPeer>();
    p->mAuth = mAuth;
    p->mDeviceName = mDeviceName;
    p->mDeviceType = mDeviceType;
    p->mIconModifyTime = mIconModifyTime;
    p->mIconPath = mIconPath;
    p->mIp = mIp;
    p->mOsVersion = mOsVersion;
    p->mPeerId = mPeerId;
    p->mPort = mPort;
    p->mProductType = mProductType;
    return p;
}
