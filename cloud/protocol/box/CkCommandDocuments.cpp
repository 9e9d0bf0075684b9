/*
 * Builds the text of the requests sent to the cloud service: XML command documents for files,
 * uploads, the timeline and the device pipe, and the feedback form. The functions keep no state;
 * each takes the session and its arguments and returns a finished string. They share one frame,
 * declaration, Vantrel, Command, Request, in which small helpers produce the opening lines and the
 * caller or a wrapper adds the closing ones. Line endings differ between the groups, so a helper
 * of one group cannot simply replace that of another.
 */
#include "cloud/protocol/box/CkCommandDocuments.h"

#include <string>

#include "cloud/tools/CkXmlBuilder.h"
#include "cloud/tools/Util.h"
#include "common/kv_base64.h"

namespace cloud::doc {

namespace {

// Caller texts pass through here before they are placed between attribute quotes, since a raw
// quote in a path would end the attribute early.
std::string esc(const std::string& s) { return Util::stringByEscape(s); }

// These are plain character pointers, and two pointers cannot be added, so a concatenation that
// begins with one wraps it in std::string first.
const char* kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
const char* kRootIos = "<Vantrel version=\"1.0\" device=\"iOS\">";

// Gives only the opening tag; whoever uses it must also write "</Command>".
std::string commandLine(const char* type) { return std::string("<Command type=\"") + type + "\">"; }

// Lines joined by "\n", the last one ended by "\r\n".
std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    // Two lines "a" and "b" become "a\nb\r\n". An empty list gives an empty string.
    for (size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        out += (i + 1 == lines.size()) ? "\r\n" : "\n";
    }
    return out;
}

// The request line must be an open tag, not one ending in "/>", because "</Request>" is always
// added after the inner lines.
std::string fileCommand(const char* type, const std::string& request, const std::vector<std::string>& inner) {
    std::vector<std::string> lines{kDecl, kRootIos, commandLine(type), request};
    lines.insert(lines.end(), inner.begin(), inner.end());
    lines.push_back("</Request>");
    lines.push_back("</Command>");
    lines.push_back("</Vantrel>");
    return joinLines(lines);
}

// Leaves the tag open for the action or node lines that follow. The session id used is
// diskSessionId.
std::string shortRequest(const Session& s) {
    return "<Request userid=\"" + esc(s.userId) + "\" sessionid=\"" + esc(s.diskSessionId) + "\">";
}

// A folder is sent as node_type 2 and with recursive set; a file is node_type 1 and has no
// recursive attribute.
std::string rmAction(const std::string& path, bool folder) {
    if (folder) return "<action type=\"rm\" path=\"" + esc(path) + "\" recursive=\"true\" node_type=\"2\"/>";
    return "<action type=\"rm\" path=\"" + esc(path) + "\" node_type=\"1\"/>";
}

// Shared by move and copy, which differ only in the type, "mv" or "cp". Both paths are escaped
// separately.
std::string pathDestAction(const char* type, const std::string& from, const std::string& to, bool overwrite) {
    return std::string("<action type=\"") + type + "\" path=\"" + esc(from) + "\"  path_dest=\"" + esc(to) +
           "\" overwrite=\"" + (overwrite ? "true" : "false") + "\"/>";
}

std::string timelineRequestLine(const Session& s) {
    return "<Request userid=\"" + esc(s.userId) + "\" sessionid=\"" + esc(s.diskSessionId) + "\" peerid=\"" +
           esc(s.peerId) + "\" >";
}

// closeRequest must agree with the request line: true for an open tag, false for one that ends in
// "/>", where a closing tag would have no partner. With false the actions should be empty too, as
// they would land outside the Request element.
std::string timelineCommand(const char* type, const std::string& request, const std::vector<std::string>& actions,
                            bool closeRequest) {
    std::vector<std::string> lines{kDecl, kRootIos, commandLine(type), request};
    lines.insert(lines.end(), actions.begin(), actions.end());
    if (closeRequest) lines.push_back("</Request>");
    lines.push_back("</Command>");
    lines.push_back("</Vantrel>");
    return joinLines(lines);
}

// Pipe documents: every line ends in "\r\n".
std::string pipeHeader(const std::string& nick, const char* type) {
    // Here the device attribute carries the caller's nick, in place of the fixed "iOS" of the
    // other documents.
    return std::string(kDecl) + "\r\n" + "<Vantrel version=\"1.0\" device=\"" + esc(nick) + "\">\r\n" +
           commandLine(type) + "\r\n";
}

// Ends without a line break, so callers append "\r\n" themselves.
std::string pipeRequestLine(const Session& s) {
    return "<Request userid=\"" + esc(s.userId) + "\" sessionid=\"" + esc(s.diskSessionId) + "\" peerid=\"" +
           esc(s.peerId) + "\">";
}

}  // namespace

// The user is sent both as userid and as ownerid. The offset and max are printed as given, without
// a range check, and the listing is not recursive.
std::string fileList(const Session& s, const std::string& folder, int32_t offset, int32_t max) {
    std::string request = "<Request userid=\"" + esc(s.userId) + "\" ownerid=\"" + esc(s.userId) + "\" sessionid=\"" +
                          esc(s.diskSessionId) + "\" path=\"" + esc(folder) +
                          "\" dcid=\"\" recursive=\"false\" offset=\"" + std::to_string(offset) + "\" max=\"" +
                          std::to_string(max) + "\" orderby=\"\" desc=\"false\">";
    return fileCommand("list_req", request, {});
}

std::string fileStat(const Session& s, const std::string& path) {
    return fileCommand("stat_req", shortRequest(s), {"<node path=\"" + esc(path) + "\" />"});
}

std::string fileMakeDir(const Session& s, const std::string& path) {
    return fileCommand("commit_req", shortRequest(s), {"<action type=\"mkdir\" path=\"" + esc(path) + "\" node_type=\"2\"/>"});
}

// Type 1 removes a file and type 2 a folder. Any other type adds no action, which leaves a
// well-formed document with an empty Request.
std::string fileDelete(const Session& s, const std::string& path, int32_t type) {
    std::vector<std::string> inner;
    if (type == 1) inner.push_back(rmAction(path, false));
    else if (type == 2) inner.push_back(rmAction(path, true));
    return fileCommand("commit_req", shortRequest(s), inner);
}

std::string fileDeleteMany(const Session& s, const std::vector<std::string>& paths, const std::vector<int32_t>& types) {
    std::vector<std::string> inner;
    for (size_t i = 0; i < paths.size(); ++i) {
        // A path without a matching type counts as a file. With three paths and the types {2}, the
        // first is removed as a folder with its contents and the other two as files. Surplus types
        // are ignored.
        int32_t type = i < types.size() ? types[i] : 1;
        inner.push_back(rmAction(paths[i], type == 2));
    }
    return fileCommand("commit_req", shortRequest(s), inner);
}

std::string fileMove(const Session& s, const std::string& from, const std::string& to, bool overwrite) {
    return fileCommand("commit_req", shortRequest(s), {pathDestAction("mv", from, to, overwrite)});
}

std::string fileCopy(const Session& s, const std::string& from, const std::string& to, bool overwrite) {
    return fileCommand("commit_req", shortRequest(s), {pathDestAction("cp", from, to, overwrite)});
}

// Does not use joinLines because here the last line ends in "\n" like the rest, not in "\r\n".
std::string uploadCommit(const Session& s, const std::string& cloudPath, const std::string& gcid, const std::string& cid,
                         uint64_t size) {
    std::string out;
    // The elements are wrapped in std::string because a braced list in a range-for needs one
    // common element type.
    for (const std::string& line :
         {std::string(kDecl), std::string(kRootIos), commandLine("commit_req"), shortRequest(s),
          "<action type=\"add_file\" overwrite=\"true\" path=\"" + esc(cloudPath) + "\" gcid=\"" + esc(gcid) +
              "\" cid=\"" + esc(cid) + "\" from=\"1\" size=\"" + std::to_string(size) +
              "\" last_modified=\"\" upload_type=\"2\"/>",
          std::string("</Request>"), std::string("</Command>"), std::string("</Vantrel>")}) {
        out += line;
        out += "\n";
    }
    return out;
}

std::string uploadQuery(const Session& s, const std::string& transactionId, const std::string& cloudPath) {
    // The whole document is a single line; its only line break is the final "\r\n".
    return std::string(kDecl) + kRootIos + commandLine("query_req") + "<Request userid=\"" + esc(s.userId) +
           "\" sessionid=\"" + esc(s.diskSessionId) + "\" transaction_id=\"" + esc(transactionId) + "\">" +
           "<node path=\"" + esc(cloudPath) + "\"/>" + "</Request>" + "</Command>" + "</Vantrel>" + "\r\n";
}

// memo_size counts the bytes of the memo before escaping: "a&b" gives 3, even though its escaped
// form in memo_content is longer. A two-byte UTF-8 character counts as 2.
std::string timelineMemo(const Session& s, const std::string& memo, const std::string& batchId) {
    return timelineCommand("commit_batch_req", timelineRequestLine(s),
                           {"<action type=\"add\" batch_id=\"" + esc(batchId) + "\" class=\"memo\" memo_size=\"" +
                            std::to_string(memo.size()) + "\" memo_content=\"" + esc(memo) + "\" />"},
                           true);
}

std::string timelineAudio(const Session& s, const std::string& cloudPath, uint64_t length, const std::string& batchId) {
    return timelineCommand("commit_batch_req", timelineRequestLine(s),
                           {"<action type=\"add\" batch_id=\"" + esc(batchId) + "\" class=\"audio\" path=\"" +
                            esc(cloudPath) + "\" record_length=\"" + std::to_string(length) + "\" />"},
                           true);
}

std::string timelineNetdisk(const Session& s, const std::string& cloudPath, const std::string& batchId) {
    return timelineCommand("commit_batch_req", timelineRequestLine(s),
                           {"<action type=\"add\" batch_id=\"" + esc(batchId) +
                            "\" class=\"netdisk\" action_type=\"add_file\" path=\"" + esc(cloudPath) + "\" />"},
                           true);
}

// One action per id, all in a single commit and in the order given.
std::string timelineDelete(const Session& s, const std::vector<std::string>& batchIds) {
    std::vector<std::string> actions;
    for (const auto& id : batchIds) actions.push_back("<action type=\"rm\" batch_id=\"" + esc(id) + "\" />");
    return timelineCommand("commit_batch_req", timelineRequestLine(s), actions, true);
}

std::string timelineList(const Session& s, int32_t pageNo) {
    // Pages count from 1 and hold 50 entries, matching the max below: page 1 starts at offset 0,
    // page 3 at 100. Change both numbers together.
    int32_t offset = (pageNo - 1) * 50;
    return timelineCommand("list_batch_req",
                           "<Request userid=\"" + esc(s.userId) + "\" sessionid=\"" + esc(s.diskSessionId) +
                               "\" peerid=\"" + esc(s.peerId) + "\" class=\"\" netdisk_num_file=\"1\" offset=\"" +
                               std::to_string(offset) + "\" max=\"50\" desc=\"true\" />",
                           {}, false);
}

// Pages like timelineList, but inside one batch. The request line closes itself, hence the false
// at the end.
std::string timelineBatchFiles(const Session& s, const std::string& batchId, int32_t pageNo) {
    int32_t offset = (pageNo - 1) * 50;
    return timelineCommand("stat_netdisk_batch_req",
                           "<Request userid=\"" + esc(s.userId) + "\" sessionid=\"" + esc(s.diskSessionId) +
                               "\" peerid=\"" + esc(s.peerId) + "\" batch_id=\"" + esc(batchId) + "\" offset=\"" +
                               std::to_string(offset) + "\" max=\"50\" desc=\"true\" />",
                           {}, false);
}

std::string timelineImageInfo(const Session& s, const std::vector<ImageNode>& nodes) {
    std::vector<std::string> actions;
    for (const auto& n : nodes) {
        // The gcid goes unchanged in the original; it is escaped too so no value can break the document.
        actions.push_back("<node gcid=\"" + CkXmlBuilder::stringForEscape(n.gcid) + "\" name_suffix=\"" +
                          CkXmlBuilder::stringForEscape(n.suffix) + "\" section=\"" +
                          CkXmlBuilder::stringForEscape(n.section) + "\" />");
    }
    // The request line stays open here because the nodes go inside it, unlike the two paged
    // queries above.
    return timelineCommand("image_info_req",
                           "<Request userid=\"" + esc(s.userId) + "\" sessionid=\"" + esc(s.diskSessionId) +
                               "\" peerid=\"" + esc(s.peerId) + "\"  >",
                           actions, true);
}

// Login and logout differ only in the action type, "add" or "rm". The user, peer and nick must
// therefore be the same in both calls for the logout to name the device that was logged in.
std::string pipeLogin(const Session& s, const std::string& nick, bool login) {
    return pipeHeader(nick, "commit_login_dev_req") + pipeRequestLine(s) + "\r\n" + "<action type=\"" +
           (login ? "add" : "rm") + "\" userid=\"" + esc(s.userId) + "\" peerid=\"" + esc(s.peerId) + "\" device=\"" +
           esc(nick) + "\" computer_name=\"iPhone\" />\r\n" + "</Request>\r\n</Command>\r\n</Vantrel>\r\n";
}

// The Request line identifies the session, while the action names source and destination
// separately, so the source is whatever the caller passes in src. The file goes to the one
// destination given, since to_all_dst_dev is fixed to "false".
std::string pipeAddFile(const Session& s, const std::string& nick, const PipePeer& src, const std::string& filePath,
                        const PipePeer& dst) {
    return pipeHeader(nick, "commit_trans_file_req") + pipeRequestLine(s) + "\r\n" +
           "<action type=\"add\" src_userid=\"" + esc(src.userId) + "\" src_peerid=\"" + esc(src.peerId) +
           "\" src_device=\"" + esc(src.deviceName) + "\" src_computer_name=\"" + esc(src.computerName) +
           "\" src_path=\"" + esc(filePath) + "\" dst_userid=\"" + esc(dst.userId) + "\" dst_peerid=\"" +
           esc(dst.peerId) + "\" dst_device=\"" + esc(dst.deviceName) + "\" dst_computer_name=\"" +
           esc(dst.computerName) + "\" to_all_dst_dev=\"false\" live_time=\"1250000\" />\r\n" +
           "</Request>\r\n</Command>\r\n</Vantrel>\r\n";
}

// The Request closes itself, so only Command and Vantrel are closed at the end.
std::string pipePeerList(const Session& s, const std::string& nick) {
    return pipeHeader(nick, "list_login_dev_req") + "<Request userid=\"" + esc(s.userId) + "\" sessionid=\"" +
           esc(s.diskSessionId) + "\" peerid=\"" + esc(s.peerId) + "\" desc=\"false\"/>\r\n" +
           "</Command>\r\n</Vantrel>\r\n";
}

// Asks for files addressed to this device: the session's own user and peer ids serve as the
// destination, with nick as its device name. allDevice changes only the to_all_dst_dev flag.
std::string pipeFileList(const Session& s, const std::string& nick, int32_t readType, bool allDevice) {
    return pipeHeader(nick, "list_trans_file_req") + "<Request userid=\"" + esc(s.userId) + "\" sessionid=\"" +
           esc(s.diskSessionId) + "\" peerid=\"" + esc(s.peerId) + "\" dst_userid=\"" + esc(s.userId) +
           "\" dst_peerid=\"" + esc(s.peerId) + "\" dst_device=\"" + esc(nick) +
           "\" dst_computer_name=\"iPhone\" to_all_dst_dev=\"" + (allDevice ? "true" : "false") + "\" read_type=\"" +
           std::to_string(readType) + "\" desc=\"false\"/>\r\n" + "</Command>\r\n</Vantrel>\r\n";
}

std::string feedbackForm(const std::string& desc, const std::string& qq, const std::string& mail,
                         const FeedbackFacts& facts) {
    return "request=userreport&qq=" + qq + "&mail=" + mail + "&desc=" + desc + "&pelmarversion=2.0&osversion=" +
           facts.osVersion + "&peerid=" + facts.peerId + "&productid=25&ip=" + facts.ip + "&type=1";
}

// Encodes the complete form as Base64, so the separators between its fields are hidden inside the
// encoded text, and then makes that text fit for a form body.
std::string feedbackBody(const std::string& form) {
    std::string b64(kv_base64_encoded_size(form.size()), '\0');
    if (!form.empty()) {
        kv_base64_encode(reinterpret_cast<const unsigned char*>(form.data()), static_cast<int>(form.size()), b64.data());
    }
    // The buffer starts out filled with NUL and Base64 text contains none, so cutting at the first
    // NUL drops whatever the encoder did not fill. For an empty form the encoder is skipped and
    // the result is empty.
    b64.resize(b64.find('\0') == std::string::npos ? b64.size() : b64.find('\0'));
    std::string out;
    for (char c : b64) {
        // In a form body a bare "+" is read as a space, which would damage the Base64 text: "a+b="
        // has to travel as "a%2Bb=".
        if (c == '+') out += "%2B";
        else out += c;
    }
    std::string result;
    for (char c : out) {
        if (c == '&') result += "%26";
        else result += c;
    }
    return result;
}

}  // namespace cloud::doc
