/*
 * The virtual getDeviceType() picks the context, so subclasses need not override getContext().
 */
#include "lan/LwDevice.h"

#include "lan/LwDeviceContext.h"

LwDeviceContext* LwDevice::getContext() const { return LwDeviceContext::getContextByType(getDeviceType()); }
