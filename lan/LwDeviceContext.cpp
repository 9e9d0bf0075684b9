/*
 * Hands out the address of a context that callers do not own.
 */
#include "lan/LwDeviceContext.h"

#include "lan/http/LwWifiContext.h"

LwDeviceContext* LwDeviceContext::getContextByType(int type) {
    if (type == 1) return &LwWifiContext::defaultContext();
    return nullptr;
}
