/*
 * Treats the text of a client request as if it were a received response: sendRequest hands its
 * arguments straight to handleClientRequest, which parses the content and may pass on the offer in
 * it, and both give back nullptr.
 */
#include "lan/wlan/LwWlanContext.h"

#include "lan/LwClientRequestInfo.h"
#include "lan/processor/LwProcessorParser.h"

std::shared_ptr<ILwConnection> LwWlanContext::sendRequest(std::shared_ptr<LwClientRequestInfo> request,
                                                          std::shared_ptr<LwDevice> device,
                                                          std::shared_ptr<ILwConnectionDelegate> delegate) {
    return handleClientRequest(std::move(request), std::move(device), std::move(delegate));
}

std::shared_ptr<ILwConnection> LwWlanContext::handleClientRequest(std::shared_ptr<LwClientRequestInfo> request,
                                                                  std::shared_ptr<LwDevice> device,
                                                                  std::shared_ptr<ILwConnectionDelegate> delegate) {
    if (!request) return nullptr;
    // No avatar is ever stored from this path: the sender is not known.
    auto parsed = LwProcessorParser::parseReponseXml(request->mContent, "");
    // A text that does not parse, or a type other than 2, ends here without a sign to the caller.
    if (parsed && parsed->mType == 2) sendFiles(parsed->group(), device);
    return nullptr;
}
