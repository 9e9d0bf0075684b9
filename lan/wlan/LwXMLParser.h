#pragma once
// Reads the pairing documents the server sends (libxml2, blank text nodes dropped, no network
// access) into one record per command: root "Kalverno", first child "Command", the command
// type naming one of six records. Attributes that are absent read as empty texts and 0;
// integers read like atoi (leading blanks and a sign, up to the first non-digit). Texts longer
// than their record field are cut at a character boundary; entry objects keep whole values.
// Count attributes are stored as sent, never compared with the entries.
//
// Class operations, safe from any thread; libxml2's global state is never torn down here.
#include <libxml/tree.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lan/wlan/LwDeviceCell.h"
#include "lan/wlan/LwFileCell.h"

// Code 1, "match_pair_resq".
struct _MAResqInfo {
    std::string seq;  // 20
    int32_t status = 0;
    std::string message;  // 40
    std::string dev_id;   // 40
    int32_t pair_dev_num = 0;
    std::vector<LwDeviceCellPtr> devices;
};

// Code 2, "push_dev_list_req".
struct _PDLReqInfo {
    std::string seq;     // 20
    std::string unused;  // 40, nothing fills it
    int32_t pair_dev_num = 0;
    std::vector<LwDeviceCellPtr> devices;
};

// Code 3, "select_recver_file_resq".
struct _SRFResqInfo {
    std::string seq;  // 20
    int32_t status = 0;
    std::string message;  // 40
    int32_t file_id_num = 0;
    std::vector<LwFileCellPtr> files;
};

// Code 4, "push_file_list_recver_req".
struct _PFLRReqInfo {
    std::string seq;            // 20
    std::string send_dev_name;  // 40
    std::string send_dev_id;    // 20
    int32_t file_elem_num = 0;
    std::vector<LwFileCellPtr> files;
};

// Code 5, "return_succ_sender_req".
struct _RSSReqInfo {
    std::string seq;  // 20
    int32_t pair_result = 0;
    std::string session_id;  // 30
    std::string upload_url;  // 512
};

// Code 6, "return_succ_recver_req".
struct _RSRReqInfo {
    std::string seq;  // 20
    int32_t pair_result = 0;
    std::string session_id;  // 20
    int32_t download_url_num = 0;
    std::vector<LwFileCellPtr> files;
};

// The record of a parsed command; the alternative's index is its code (0: none).
using LwXMLRecord =
    std::variant<std::monostate, _MAResqInfo, _PDLReqInfo, _SRFResqInfo, _PFLRReqInfo, _RSSReqInfo, _RSRReqInfo>;

class LwXMLParser {
public:
    // The type code 1 to 6 with its record in dataptr, or 0 with dataptr empty. No text
    // (nullptr) gives 0.
    static int ParseXml(const char* xml, size_t length, LwXMLRecord& dataptr);
    static int ParseXml(std::string_view xml, LwXMLRecord& dataptr) {
        return ParseXml(xml.data() ? xml.data() : "", xml.size(), dataptr);
    }

    // Each reads the Command element now_node into its record; returns 1.
    static int ParseMAResq(LwXMLRecord& dataptr, xmlNodePtr now_node);
    static int ParsePDLReq(LwXMLRecord& dataptr, xmlNodePtr now_node);
    static int ParseSRFResq(LwXMLRecord& dataptr, xmlNodePtr now_node);
    static int ParsePFLRReq(LwXMLRecord& dataptr, xmlNodePtr now_node);
    static int ParseRSSReq(LwXMLRecord& dataptr, xmlNodePtr now_node);
    static int ParseRSRReq(LwXMLRecord& dataptr, xmlNodePtr now_node);
};

// Parses a text into a libxml2 document (the caller frees it with xmlFreeDoc); no text, or a
// text that does not parse, gives nullptr.
xmlDocPtr getRootNode(const char* xml, size_t length);
