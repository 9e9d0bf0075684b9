#pragma once
// The command documents of the file, upload, timeline and pipe requests, and the feedback
// form, written exactly as the cloud portal expects them: line ends as each command has them
// (most lines end in "\n" and the last in "\r\n"; the pipe's lines all end in "\r\n"; the upload
// query has no line breaks but its last "\r\n"), every text value XML-escaped. Pure functions:
// the request classes pass the session's values in.
#include <cstdint>
#include <string>
#include <vector>

namespace cloud::doc {

// Session values every command carries.
struct Session {
    std::string userId;          // member user id
    std::string diskSessionId;   // disk session id
    std::string peerId;          // cloud peer id
};

// File service.
std::string fileList(const Session& s, const std::string& folder, int32_t offset, int32_t max);
std::string fileStat(const Session& s, const std::string& path);
std::string fileMakeDir(const Session& s, const std::string& path);
// Type 1 the file form, 2 the folder form, any other type no action at all.
std::string fileDelete(const Session& s, const std::string& path, int32_t type);
// Type 2 the folder form, every other type the file form, one action per path.
std::string fileDeleteMany(const Session& s, const std::vector<std::string>& paths, const std::vector<int32_t>& types);
std::string fileMove(const Session& s, const std::string& from, const std::string& to, bool overwrite);
std::string fileCopy(const Session& s, const std::string& from, const std::string& to, bool overwrite);

// Upload.
std::string uploadCommit(const Session& s, const std::string& cloudPath, const std::string& gcid,
                         const std::string& cid, uint64_t size);
std::string uploadQuery(const Session& s, const std::string& transactionId, const std::string& cloudPath);

// Timeline.
std::string timelineMemo(const Session& s, const std::string& memo, const std::string& batchId);
std::string timelineAudio(const Session& s, const std::string& cloudPath, uint64_t length, const std::string& batchId);
std::string timelineNetdisk(const Session& s, const std::string& cloudPath, const std::string& batchId);
std::string timelineDelete(const Session& s, const std::vector<std::string>& batchIds);
std::string timelineList(const Session& s, int32_t pageNo);
std::string timelineBatchFiles(const Session& s, const std::string& batchId, int32_t pageNo);
struct ImageNode {
    std::string gcid;
    std::string suffix;   // the path's extension
    std::string section;
};
std::string timelineImageInfo(const Session& s, const std::vector<ImageNode>& nodes);

// Same-account pipe. nick is the device's nick name.
struct PipePeer {
    std::string userId;
    std::string peerId;
    std::string deviceName;
    std::string computerName;
};
std::string pipeLogin(const Session& s, const std::string& nick, bool login);
std::string pipeAddFile(const Session& s, const std::string& nick, const PipePeer& source, const std::string& filePath,
                        const PipePeer& dest);
std::string pipePeerList(const Session& s, const std::string& nick);
std::string pipeFileList(const Session& s, const std::string& nick, int32_t readType, bool allDevice);

// Feedback: the form text before Base64.
struct FeedbackFacts {
    std::string osVersion;   // "6.1.0_Linux" style: version, "_", name
    std::string peerId;
    std::string ip;
};
std::string feedbackForm(const std::string& desc, const std::string& qq, const std::string& mail,
                         const FeedbackFacts& facts);
// Base64 of the form with "+" as "%2B", then "&" as "%26": the body is "c=" and this.
std::string feedbackBody(const std::string& form);

}  // namespace cloud::doc
