/*
 * Keeps the state of one incoming request and copies a device's description into the response
 * cookies, while sending is left to the subclass.
 */
#include "lan/LwServerRequest.h"

#include <cstdio>

#include "lan/processor/LwProcessorParser.h"

LwServerRequest::LwServerRequest(int32_t deviceType) : mType(deviceType) {
    char text[32];
    // The object's own address serves as the text, so it is distinct only among requests alive at
    // the same time.
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(this));
    mProxy = text;
}

void LwServerRequest::setUserData(std::any data) {
    std::lock_guard<std::mutex> lock(mUserDataMutex);
    // The previous value is destroyed under the lock, so its destructor must not call back into
    // these accessors.
    mUserData = std::move(data);
}

std::any LwServerRequest::getUserData() const {
    std::lock_guard<std::mutex> lock(mUserDataMutex);
    return mUserData;
}

void LwServerRequest::responseWithDevice(std::shared_ptr<LwDevice> device) {
    if (mResponse) LwProcessorParser::addCookiesToResponse(mResponse, device);
}

void LwServerRequest::interruptWithDevice(std::shared_ptr<LwDevice> device) {
    if (mResponse) LwProcessorParser::addCookiesToResponse(mResponse, device);
}
