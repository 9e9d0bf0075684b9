/*
 * Builds device and file records from reply maps, copying the fields through the lenient readers
 * of cloud::reply. Only a missing or non-map input gives null; absent fields leave empty texts or
 * zeros in a record that is still made.
 */
#include "cloud/protocol/model/CkSupRecords.h"

#include "cloud/protocol/model/CkReplyValue.h"
#include "cloud/tools/Util.h"

namespace cloud {

std::shared_ptr<CkSupLiveUserPeer> CkSupLiveUserPeer::createSupUserPeerFromDictionary(const core::Value* map) {
    if (!map || !map->is_object()) return nullptr;
    using reply::text;
    auto live = std::make_shared<CkSupLiveUserPeer>();
    // A missing login time reads as 0 seconds, and one above 2147483647 is held at that value.
    live->mLoginTime = Util::initDateWithSeconds(reply::int32(*map, "login_time"));
    live->mSupUserPeer = std::make_shared<CkSupUserPeer>(text(*map, "userid"), text(*map, "peerid"), text(*map, "device"),
                                                         text(*map, "computer_name"));
    return live;
}

std::shared_ptr<CkSupFile> CkSupFile::createSupFileFromDictionary(const core::Value* map) {
    if (!map || !map->is_object()) return nullptr;
    using reply::text;
    auto f = std::make_shared<CkSupFile>();
    f->mShareUrl = text(*map, "url");
    f->mFilePath = text(*map, "src_path");
    f->mStatus = reply::int32(*map, "read_type");
    // Both peers are made even when their fields are missing, so they are non-null in each record
    // returned here. The four arguments are all strings: a swapped pair would still compile.
    f->mSourUser = std::make_shared<CkSupUserPeer>(text(*map, "src_userid"), text(*map, "src_peerid"),
                                                   text(*map, "src_device"), text(*map, "src_computer_name"));
    f->mDestUser = std::make_shared<CkSupUserPeer>(text(*map, "dst_userid"), text(*map, "dst_peerid"),
                                                   text(*map, "dst_device"), text(*map, "dst_computer_name"));
    return f;
}

}  // namespace cloud
