// The readers that turn a parsed cloud reply into the client's records: file lists, file and
// proxy answers, queries, timeline pages and batches, image sizes, the device pipe's lists, the
// member records (quota, login, profile) and the "Set-Cookie" readers; and the JSON loader that
// feeds the profile reader. The first byte picks the reply's form:
//   even: the rest is an XML reply, read as the XML loader reads it;
//   odd:  the rest is a JSON reply, read as the JSON loader reads it.
// Every reader runs on every reply, so a reader meets the shapes meant for the others too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cloud/loader/CkJsonLoader.h"
#include "cloud/protocol/CkUserRecords.h"
#include "cloud/protocol/model/BatchDetail.h"
#include "cloud/protocol/model/BatchRecord.h"
#include "cloud/protocol/model/CkFile.h"
#include "cloud/protocol/model/CkFileList.h"
#include "cloud/protocol/model/CkFileProxy.h"
#include "cloud/protocol/model/CkFileQuery.h"
#include "cloud/protocol/model/CkReplyValue.h"
#include "cloud/protocol/model/CkSupRecords.h"
#include "cloud/protocol/model/ImageSizeInfo.h"
#include "cloud/protocol/model/TimeLine.h"
#include "cloud/tools/XMLParser.h"
#include "platform/foundation/Log.h"

using namespace cloud;

namespace {

void readEverything(const core::Value& reply) {
    (void)CkFileList::createCkFileListFromDictionary(reply, "/base");
    (void)CkFile::createCkFileFromDictionary(reply);
    (void)CkFileProxy::createFileProxyFromDictionary(reply);
    (void)CkFileQuery::createCkFileQueryFromDictionary(reply);
    (void)TimeLine::createTimeLineFromDictionary(reply);
    (void)BatchDetail::createBatchDetailFromDictionary(reply);
    (void)BatchRecord::createBatchRecordFromDictionary(reply);
    (void)ImageSizeInfo::createArrayFromDictionary(reply);
    (void)CkAccountInfo::createCkAccountInfoFromDictionary(reply);
    Vantrel vantrel;
    (void)vantrel.getLoginResultFromDictionary(reply);
    (void)vantrel.getAccountResultFromVantrel(reply);
    (void)BasicInfo::createBasicInfoFromDictionary(&reply);
    (void)BasicInfo::createBasicInfoFromDictionary(nullptr);
    // The pipe's lists, found where its reply keeps them.
    if (const core::Value* command = reply::command(reply)) {
        if (const core::Value* response = reply::child(*command, "Response")) {
            for (const core::Value* d : reply::list(*response, "dev"))
                (void)CkSupLiveUserPeer::createSupUserPeerFromDictionary(d);
            for (const core::Value* f : reply::list(*response, "file"))
                (void)CkSupFile::createSupFileFromDictionary(f);
            (void)StorageInfo::createOldStorageInfoFromDictionary(response);
            (void)StorageInfo::createNewStorageInfoFromDictionary(response);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        core::setLogEnabled(false);
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    core::Bytes rest(data + 1, data + size);
    core::Value reply;
    if (data[0] % 2 == 0) {
        reply = XMLParser::dictionaryForXMLData(rest);
    } else {
        std::string error;
        reply = CkJsonLoader().parse(rest, &error);
    }
    readEverything(reply);

    // The member service's cookies arrive in the reply's header, not its body.
    CkHeaderMap header{{"Set-Cookie", std::string(rest.begin(), rest.end())}};
    (void)User::createUserFromDictionary(&header);
    (void)CheckInfo::createCheckInfoFromDictionary(&header);
    (void)User::getVerifyKeyInCookies(header["Set-Cookie"]);
    (void)User::calcPasswordPower(header["Set-Cookie"]);
    return 0;
}
