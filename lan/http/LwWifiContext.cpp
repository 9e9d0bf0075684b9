/*
 * Carries out the transport context by forwarding to process-wide singletons: discovery calls go
 * to OvSsdpInterface, server calls and the app lifecycle to LwHttpInterface. The one piece of real
 * work is sendRequest(), which turns a request description into a configured, running
 * LwWifiConnection. No state is kept here.
 */
#include "lan/http/LwWifiContext.h"

#include "lan/LwClientRequestInfo.h"
#include "lan/LwPeer.h"
#include "lan/http/LwHttpInterface.h"
#include "lan/http/LwURLLoader.h"
#include "lan/http/LwWifiConnection.h"
#include "lan/http/ssdp/OvSsdpInterface.h"
#include "lan/processor/LwPeerInfo.h"
#include "lan/util/LwFileManager.h"

LwWifiContext& LwWifiContext::defaultContext() {
    static LwWifiContext* sContext = new LwWifiContext();  // lives as long as the process
    return *sContext;
}

void LwWifiContext::startDiscoverWithDelegate(std::shared_ptr<ILwDiscoveraDelegate> delegate) {
    OvSsdpInterface::instance().startDiscoverWithDelegate(std::move(delegate));
}

void LwWifiContext::stopDiscover() { OvSsdpInterface::instance().stopDiscover(); }

std::shared_ptr<LwPeer> LwWifiContext::getCurrentPeer() { return OvSsdpInterface::instance().getCurrentPeer(); }

std::shared_ptr<ILwConnection> LwWifiContext::sendRequest(std::shared_ptr<LwClientRequestInfo> request,
                                                          std::shared_ptr<LwDevice> device,
                                                          std::shared_ptr<ILwConnectionDelegate> delegate) {
    // A null request yields no connection, and the delegate hears nothing.
    if (!request) return nullptr;
    auto connection = LwWifiConnection::initWithDelegate(std::move(delegate));
    // The device is optional and serves only to find the current peer of its own context, whose
    // cookies are set before the request's own.
    if (device) {
        if (LwDeviceContext* context = device->getContext()) {
            LwPeerInfo::setCookiesWithDevice(context->getCurrentPeer(), *connection);
        }
    }
    connection->setUrl(request->mUrl, request->mUrlEscaped);
    for (const auto& [name, value] : request->mCookies) connection->addCookieWithKey(name, value);
    // Only the exact string "POST" sends a body; other method values go out as GET.
    if (request->mMethod == "POST") {
        // In-memory content wins over the file: with empty content and a 10-byte file at
        // mFilePath, the body is streamed from that file with length 10.
        if (!request->mContent.empty()) {
            connection->setHttpMethodPostWithData(request->mContent);
        } else {
            connection->setHttpMethodPostWithInputStream(request->mFilePath,
                                                         static_cast<int64_t>(LwFileManager::getFileSize(request->mFilePath)));
        }
    } else {
        connection->setHttpMethodGet();
    }
    // Started last, once URL, cookies, method and body are set.
    connection->run();
    return connection;
}

void LwWifiContext::setServerDelegate(std::shared_ptr<ILwServerDelegate> delegate) {
    LwHttpInterface::instance().setServerDelegate(std::move(delegate));
}

// Goes to the HTTP interface, unlike the delegate of startDiscoverWithDelegate(), which goes to
// OvSsdpInterface.
void LwWifiContext::setDiscoverDelegate(std::shared_ptr<ILwDiscoveraDelegate> delegate) {
    LwHttpInterface::instance().setDiscoverDelegate(std::move(delegate));
}

void LwWifiContext::onAppWillEnterForeground() { LwHttpInterface::instance().startServer(); }

void LwWifiContext::onAppDidEnterBackground() { LwHttpInterface::instance().stopServer(); }

// Stops nothing; teardown happens in shutdown().
void LwWifiContext::onAppWillTerminate() {}

void LwWifiContext::shutdown() {
    LwHttpInterface::instance().stopServerNow();
    OvSsdpInterface::shutdown();
    LwURLLoader::cancelAllAndWait();
}
