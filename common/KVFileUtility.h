#pragma once
// The file-type table: numeric codes for 57 extensions, matched without regard to case, and
// the group questions the viewers, pickers and cloud screens ask of a path. Also an existence
// check and a fresh file name for a folder. Stateless; any thread.
//
// Codes 54 to 57 (aif, aiff, caf, m4a) belong to no group: audio players test them by number.
// An empty path stands for "no path" and answers 0 / false everywhere.
#include <string>

class KVFileUtility {
public:
    enum FileType {
        kUnknown = 0,
        kPng = 1, kJpg, kGif, kBmp, kJpeg, kTif, kTiff,
        kM4v = 8, kMov, kMp4, kXv,
        kMp3 = 12, kRa, kRam, kWav, kApe, kAcc, kOgg, kAac,
        kTxt = 20, kPdf, kDoc, kDocx, kXls, kXlsx, kPpt, kPptx,
        kFlv = 28, kRar, kZip, k7z, kTorrent,
        kRmvb = 33, k3gp, kRm, kWmv, kAvi, kTs, kAsf, kMpg, kMkv, kMpv,
        kLrc = 43, kWma, kFlac, kF4v,
        kExe = 47, kMsi, kBat, kCom,
        kHtml = 51, kHtm, kPhp,
        kAif = 54, kAiff, kCaf, kM4a,
    };

    // Whether anything, file or folder, exists at path.
    static bool isFileExist(const std::string& path);
    // The code of the extension (text after the last dot of the last path component), or 0.
    static int detectFileType(const std::string& path);

    static bool isImageFile(const std::string& path);     // 1-7
    static bool isVedioFile(const std::string& path);     // 8-11, 28, 33-42, 46
    static bool isAudioFile(const std::string& path);     // 12-19, 44, 45
    static bool isDocumentFile(const std::string& path);  // 20-27, 43
    static bool isArchiveFile(const std::string& path);   // 29-32
    static bool isAppFile(const std::string& path);       // 47-50
    static bool isWWWWebFile(const std::string& path);    // 51-53

    // A path in folder where nothing exists yet: the UTC date as yyyyMMdd, a random number
    // below 10000 and "." with the extension (" ", "_", "-" and ":" removed from the name).
    // The folder may end with or without "/". When every one of the day's 10000 names is
    // taken, the answer is the empty text (no path), never an endless search.
    static std::string createRandomFileName(const std::string& folder, const std::string& fileType);
};
