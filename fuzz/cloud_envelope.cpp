// The cloud reply envelope reader: decipher (AES-128-ECB under the MD5 of the session id),
// inflate (one gzip member, at most 2 MB) and read the XML into nested maps; and the reference
// service's own reader of request bodies. The first byte picks how deep the input goes:
//   0: the input is a reply body as received (ciphertext);
//   1: the input is a gzip member, enciphered here so the inflater sees it;
//   2: the input is a document, gzipped and enciphered here so the XML reader sees it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cloud/loader/CkXmlLoader.h"
#include "cloud/tools/Util.h"
#include "common/GzipUtility.h"
#include "services/cloud/Envelope.h"
#include "services/cloud/SvcXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string key = "fuzz-session";
    const uint8_t mode = data[0] % 3;
    core::Bytes rest(data + 1, data + size);
    core::Bytes body;
    if (mode == 0) {
        body = rest;
    } else if (mode == 1) {
        body = cloud::Util::dataByAes(rest, key).value_or(core::Bytes());
    } else {
        auto member = GzipUtility::compressDataEx(rest);
        if (!member) return 0;
        body = cloud::Util::dataByAes(*member, key).value_or(core::Bytes());
    }
    std::string error;
    core::Value v = cloud::CkXmlLoader::readReply(body, key, &error);
    (void)v;

    std::string text(body.begin(), body.end());
    if (auto plain = cloudsvc::envelope::open(text, key)) (void)cloudsvc::parseXml(*plain);
    return 0;
}
