/*
 * Classifies files by extension and proposes names for new ones. detectFileType looks the
 * extension up in a fixed table and answers its code, and the category tests check which numbers
 * that code falls among, so the table and those ranges must change together. createRandomFileName
 * combines the UTC date with a number and answers a path that does not exist yet.
 */
#include "common/KVFileUtility.h"

#include <array>
#include <ctime>
#include <random>
#include <string_view>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace {

struct Entry {
    std::string_view ext;
    int code;
};

// Searched in this order; each extension has exactly one code.
constexpr std::array<Entry, 57> kTable = {{
    {"png", 1}, {"jpg", 2}, {"gif", 3}, {"bmp", 4}, {"jpeg", 5}, {"m4v", 8}, {"mp4", 10}, {"xv", 11},
    {"mov", 9}, {"mp3", 12}, {"pdf", 21}, {"txt", 20}, {"doc", 22}, {"docx", 23}, {"xls", 24}, {"xlsx", 25},
    {"ppt", 26}, {"pptx", 27}, {"flv", 28}, {"rmvb", 33}, {"3gp", 34}, {"rm", 35}, {"wmv", 36}, {"avi", 37},
    {"ts", 38}, {"asf", 39}, {"mpg", 40}, {"mkv", 41}, {"mpv", 42}, {"lrc", 43}, {"zip", 30}, {"rar", 29},
    {"wma", 44}, {"flac", 45}, {"f4v", 46}, {"exe", 47}, {"bat", 49}, {"com", 50}, {"msi", 48}, {"7z", 31},
    {"torrent", 32}, {"tif", 6}, {"tiff", 7}, {"ra", 13}, {"ram", 14}, {"wav", 15}, {"ape", 16}, {"acc", 17},
    {"ogg", 18}, {"aac", 19}, {"html", 51}, {"htm", 52}, {"php", 53}, {"aif", 54}, {"aiff", 55}, {"caf", 56},
    {"m4a", 57},
}};

// Folds only the ASCII letters A to Z, independent of locale; other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Both ends belong to the range.
bool inRange(int code, int lo, int hi) { return code >= lo && code <= hi; }

std::string removingAll(std::string s, std::string_view chars) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (chars.find(c) == std::string_view::npos) out.push_back(c);
    }
    return out;
}

// One left-to-right pass, as a plain text replacement would do it ("///" becomes "//").
std::string replacingDoubleSlashes(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        // At the last character compare sees just one byte, which cannot equal two slashes, so a
        // single trailing slash is copied and nothing is read past the end.
        if (s.compare(i, 2, "//") == 0) {
            out.push_back('/');
            i += 2;
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

std::string utcDate() {
    std::time_t t = std::chrono::system_clock::to_time_t(core::Clock::wallTime());
    std::tm tm{};
    // The variant that fills the caller's own struct, so threads do not share a result buffer.
    gmtime_r(&t, &tm);
    // The date takes 10 characters and a terminating zero, which fits in 16.
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

std::string candidate(const std::string& folder, const std::string& date, int number, const std::string& fileType) {
    // Strips the separators again, from the file type too, so number 42 with type txt gives the
    // eight date digits followed directly by 42.txt. The number is not padded with zeros.
    std::string name = removingAll(date + "_" + std::to_string(number) + "." + fileType, " _-:");
    // Lets the folder be given with or without a trailing slash, and also collapses double slashes
    // inside it.
    return replacingDoubleSlashes(folder + "/" + name);
}

}  // namespace

// An empty path counts as absent without asking the file system.
bool KVFileUtility::isFileExist(const std::string& path) { return !path.empty() && core::files::exists(path); }

int KVFileUtility::detectFileType(const std::string& path) {
    if (path.empty()) return kUnknown;
    // Taking the last component first keeps a dot in a folder name from being read as the start of
    // an extension.
    std::string last = core::files::lastPathComponent(path);
    // Only the part after the last dot counts: "song.txt.MP3" is looked up as MP3 and gives 12,
    // while a name ending in a dot has an empty extension that matches no entry.
    size_t dot = last.rfind('.');
    if (dot == std::string::npos) return kUnknown;
    std::string_view ext = std::string_view(last).substr(dot + 1);
    for (const Entry& e : kTable) {
        if (equalsIgnoringCase(e.ext, ext)) return e.code;
    }
    return kUnknown;
}

bool KVFileUtility::isImageFile(const std::string& path) { return inRange(detectFileType(path), 1, 7); }

bool KVFileUtility::isVedioFile(const std::string& path) {
    int c = detectFileType(path);
    // Video codes are not contiguous: 8 to 11 and 33 to 42 are joined by 28 for flv and 46 for
    // f4v. Codes 29 to 32 in between belong to the archive test.
    return inRange(c, 8, 11) || c == 28 || inRange(c, 33, 42) || c == 46;
}

bool KVFileUtility::isAudioFile(const std::string& path) {
    int c = detectFileType(path);
    // Codes 44 and 45 are wma and flac, which sit apart from the main audio block.
    return inRange(c, 12, 19) || c == 44 || c == 45;
}

bool KVFileUtility::isDocumentFile(const std::string& path) {
    int c = detectFileType(path);
    // Code 43 is lrc, counted as a document although its number lies between the video and audio
    // codes.
    return inRange(c, 20, 27) || c == 43;
}

bool KVFileUtility::isArchiveFile(const std::string& path) { return inRange(detectFileType(path), 29, 32); }
bool KVFileUtility::isAppFile(const std::string& path) { return inRange(detectFileType(path), 47, 50); }
bool KVFileUtility::isWWWWebFile(const std::string& path) { return inRange(detectFileType(path), 51, 53); }

std::string KVFileUtility::createRandomFileName(const std::string& folder, const std::string& fileType) {
    // Taken once, so every candidate of this call carries the same day even if midnight passes
    // meanwhile.
    const std::string date = utcDate();
    // One generator per thread, seeded on that thread's first use, so concurrent calls need no
    // lock.
    thread_local std::mt19937 rng{std::random_device{}()};
    // Both bounds are included, giving the same 10000 numbers that the later loop walks through.
    std::uniform_int_distribution<int> draw(0, 9999);
    // Random draws find a free name at once in any folder that is not nearly full; after that,
    // every number of the day is tried once so a full day ends instead of spinning.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string path = candidate(folder, date, draw(rng), fileType);
        // The path is only tested and no file is created, so a name counts as taken once the
        // caller has written it.
        if (!core::files::exists(path)) return path;
    }
    for (int number = 0; number <= 9999; ++number) {
        std::string path = candidate(folder, date, number, fileType);
        if (!core::files::exists(path)) return path;
    }
    KV_LOG("no free file name left for today in the folder");
    // Empty text tells the caller that all numbers of the day are in use.
    return {};
}
