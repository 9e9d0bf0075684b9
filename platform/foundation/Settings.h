#pragma once
// Hosts, ports, keys and interface names that the system treats as settings.
//
// A value is looked up, in order: a value set in this process (tests), the environment
// variable KALVERNO_<KEY> (key upper-cased, "." and "-" as "_"), the file settings.json in the
// app home (a flat JSON object of texts), and last the default the caller passes, which is the
// built-in value. Safe from any thread. The file is parsed again only when it has changed
// (another inode, size or modification time), so a lookup per request costs one stat.
#include <sys/types.h>

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace core {

class Settings {
public:
    static Settings& instance();

    std::string get(const std::string& key, const std::string& defaultValue) const;
    int getInt(const std::string& key, int defaultValue) const;
    std::optional<std::string> find(const std::string& key) const;

    // Overrides for this process only (tests, command-line flags).
    void set(const std::string& key, const std::string& value);
    void unset(const std::string& key);
    void resetForTesting();

    static std::string environmentName(const std::string& key);

private:
    // The file's values as texts (strings as they are, other values as JSON), or nothing.
    std::shared_ptr<const std::map<std::string, std::string>> fileValues() const;

    mutable std::mutex mMutex;
    std::map<std::string, std::string> mOverrides;
    // The last reading of the file and what identified it then.
    struct FileStamp {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
    };
    mutable std::mutex mFileMutex;
    mutable FileStamp mFileStamp;
    mutable std::shared_ptr<const std::map<std::string, std::string>> mFileValues;
};

}  // namespace core
