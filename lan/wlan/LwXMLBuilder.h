#pragma once
// Builds the pairing documents this device sends, with libxml2: XML 1.0, root "Kalverno"
// version="1.0", one "Command" carrying the command type, attributes in a fixed order,
// serialised to UTF-8 with the declaration and no indentation.
//
// The builder holds this device's identity, filled once by initWithInfo (later calls are
// ignored); identity values longer than their field are cut at a character boundary.
// A builder is used by one thread at a time; libxml2's global state is never torn down here,
// since other threads of the process may be parsing at the same time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lan/wlan/LwFileCell.h"

struct _BasicInfo_XMLBuilder {
    std::string peer_id;      // 20
    std::string device_name;  // 60
    std::string client_ver;   // 40, decimal text of an unsigned 32-bit value
    std::string dev_model;    // 40
    std::string ability;      // 10, decimal text of an unsigned 16-bit value
    uint16_t filled = 0;      // 1 once the record holds an identity
};

class LwXMLBuilder {
public:
    void initWithInfo(std::string_view peer_id, std::string_view device_name, uint32_t client_ver,
                      std::string_view dev_model, uint16_t ability);
    const _BasicInfo_XMLBuilder& basicInfo() const { return mBasicInfo; }

    // Each Build writes the document into *xml and returns its byte length; with no out place
    // it builds nothing and returns 0.
    int BuildMAReqXml(std::string* xml, std::string_view seq, float longitude, float latitude, float accuracy,
                      std::string_view dev_id);
    int BuildPDLResqXml(std::string* xml, std::string_view seq, int32_t status, std::string_view message);
    // file_elem_num is num as given; one file_elem per list entry, in order, with an empty file_id.
    int BuildSRFReqXml(std::string* xml, std::string_view seq, std::string_view recv_dev_id, int32_t num,
                       const std::vector<LwFileCellPtr>& file_list);
    int BuildPFLRResqXml(std::string* xml, std::string_view seq, int32_t status, std::string_view message,
                         std::string_view send_dev_id);
    int BuildRSSResqXml(std::string* xml, std::string_view seq, int32_t status, std::string_view message);
    int BuildRSRResqXml(std::string* xml, std::string_view seq, int32_t status, std::string_view message);

    // A sample "match_pair_req" whose Request attributes carry their own names; the text is
    // returned (the system itself drops it).
    static std::string CreateXml();

private:
    _BasicInfo_XMLBuilder mBasicInfo;
};
