/*
 * Joins the two halves of the command protocol and forwards each call to one of them: fetches,
 * offers and withdrawals go to the client processor, the monitor and the task delegate to the
 * server processor. It adds no state beyond the two pointers.
 */
#include "lan/processor/LwProcessor.h"

#include "lan/task/ILwTaskManager.h"

// The server side is made by create() because that also registers it with the device contexts.
LwProcessor::LwProcessor()
    : mClient(std::make_shared<LwClientProcessor>()), mServer(LwServerProcessor::create()) {}

LwProcessor::~LwProcessor() {
    // A command still in flight holds the client processor through its connection; withdraw
    // it so the processor goes with us.
    mClient->cancelAll();
    // Cleared before unregister(), so a request arriving in between finds neither: an offer is
    // refused and a body is interrupted.
    mServer->setSpiderMonitor(nullptr);
    mServer->setDataFlowDelegate(nullptr);
    mServer->unregister();
}

LwToken LwProcessor::getInfoForDevice(std::shared_ptr<LwDevice> device, std::shared_ptr<ILwDeviceInfoListener> listener) {
    return mClient->getInfoForDevice(std::move(device), std::move(listener));
}

LwToken LwProcessor::sendFiles(const std::vector<std::string>& paths, std::shared_ptr<LwDevice> device) {
    return mClient->sendFiles(paths, std::move(device));
}

LwToken LwProcessor::shareFiles(const std::vector<std::shared_ptr<LwShakeFile>>& files, std::shared_ptr<LwDevice> device) {
    return mClient->shareFiles(files, std::move(device));
}

void LwProcessor::removeByToken(const LwToken& token, std::shared_ptr<LwDevice> device) {
    mClient->removeByToken(token, std::move(device));
}

void LwProcessor::setSpiderMonitor(std::shared_ptr<ILwServerMonitor> monitor) {
    mServer->setSpiderMonitor(std::move(monitor));
}

void LwProcessor::setDataFlowDelegate(std::shared_ptr<ILwTaskManager> delegate) {
    mServer->setDataFlowDelegate(std::move(delegate));
}

void LwProcessor::sendChangeMyDeviceInfo(const std::vector<std::shared_ptr<LwDevice>>& devices) {
    mClient->sendChangeMyDeviceInfo(devices);
}
