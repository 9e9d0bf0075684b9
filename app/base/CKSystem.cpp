/*
 * Holds the session user, login status and new-version text in file-level variables, and moves the
 * saved user, net-box and account records between objects and the credential store as text. The
 * write, load and clear functions of a record share its keys. Loading only builds a record and
 * does not make it the session user; that takes a call to setUser. Plain settings and the network
 * type go to the user defaults instead. The log redirection opens the log file, then puts pipes in
 * place of standard output and error, and the main run loop copies what arrives into that file.
 */
#include "app/base/CKSystem.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "app/base/KVCredentialStore.h"
#include "common/kv_common.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Renderer.h"

namespace {

std::shared_ptr<cloud::User> gUser;
// Independent of gUser: setLoginStatus may store any number without a user being present, and
// isLoged looks only at the user. The value 2 is what inLogging tests for.
int32_t gLoginStatus = 0;
std::optional<std::string> gNewVersion;

// These texts are the names the fields are stored under. Changing one leaves the values saved
// earlier under the old name unread, so a record that requires the field loads as absent.
const char* const kUserId = "writeUserToPlist_mUserId";
const char* const kUserName = "writeUserToPlist_mUserName";
const char* const kNickName = "writeUserToPlist_mNickName";
const char* const kJumpKey = "writeUserToPlist_mJumpKey";
const char* const kSessionId = "writeUserToPlist_mSessionId";
const char* const kLoginStatus = "writeUserToPlist_mCurLoginStatus";
const char* const kSex = "writeUserToPlist_mSex";
const char* const kYondraId = "writeVantrelToPlist_mYondraID";
const char* const kVantrelSession = "writeVantrelToPlist_mSessionID";
const char* const kUsedSize = "writeVantrelToPlist_mUsedSize";
const char* const kAllSize = "writeVantrelToPlist_mAllSize";
const char* const kUsedBandwidth = "writeVantrelToPlist_mUsedBandwidth";
const char* const kTotalBandwidth = "writeVantrelToPlist_mTotalBandwidth";
const char* const kAccountName = "username";
const char* const kAccountPassword = "userpassword";
const char* const kNetworkType = "networkType";

KVCredentialStore& store() { return KVCredentialStore::standard(); }

// Folds "never stored" and "cleared" into one answer, because the clean functions overwrite with
// the empty text and do not remove the key. The load functions depend on this to see a cleared
// record as absent.
std::optional<std::string> nonEmpty(const std::string& key) {
    auto v = store().stringForKey(key);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

// Tests presence only: an empty text is not missing here, unlike in nonEmpty.
bool missing(const std::optional<std::string>& v) { return !v.has_value(); }

// Accepts a text only when the whole of it converts, and leaves out untouched on failure, so the
// caller's earlier value stands. "120" gives 120; "12x" stops at the x and is refused.
bool parseU64(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0') return false;
    out = v;
    return true;
}

}  // namespace

CKSystem& CKSystem::currentSystem() {
    // Allocated once and never deleted, so the run loop callbacks that capture this in redirectSTD
    // keep a valid object until the process ends.
    static CKSystem* instance = new CKSystem();
    return *instance;
}

int CKSystem::writeValue(const std::optional<std::string>& value, const std::string& key) {
    // Refused before the defaults are touched, so the earlier value of the key stays. An empty
    // text therefore cannot be used to clear a setting.
    if (!value || value->empty()) return -1;
    auto& defaults = core::UserDefaults::standard();
    defaults.setString(key, *value);
    defaults.synchronize();
    return 0;
}

std::optional<std::string> CKSystem::getValueWithKey(const std::string& key) {
    return core::UserDefaults::standard().stringForKey(key);
}

void CKSystem::logout() {
    gNewVersion.reset();
    gUser.reset();
    cleanUserInfoFromPlist();
    cleanVantrelInfoFromPlist();
    cleanAccountInfoFromPlist();
}

std::optional<std::string> CKSystem::getNewVersionString() { return gNewVersion; }

void CKSystem::setNewVersionString(const std::optional<std::string>& text) {
    if (gNewVersion != text) gNewVersion = text;
}

// Hands out the shared object itself, so a change made through the result is seen by the other
// holders, including the three getters below.
std::shared_ptr<cloud::User> CKSystem::getUser() { return gUser; }

std::optional<std::string> CKSystem::getUserId() { return gUser ? gUser->mUserId : std::nullopt; }
std::optional<std::string> CKSystem::getUserNickname() { return gUser ? gUser->mNickName : std::nullopt; }
std::optional<std::string> CKSystem::getUserName() { return gUser ? gUser->mUserName : std::nullopt; }

void CKSystem::setUser(const std::shared_ptr<cloud::User>& user) {
    // Compares the pointers, not the contents: another object with the same user id still replaces
    // the old one. Passing the current object returns before the status is touched, so a status of
    // 2 stays 2.
    if (user == gUser) return;
    gUser = user;
    if (user) gLoginStatus = 1;
}

std::shared_ptr<cloud::User> CKSystem::loadUserInfoFromPlist() {
    auto id = nonEmpty(kUserId), name = nonEmpty(kUserName), nick = nonEmpty(kNickName), jump = nonEmpty(kJumpKey),
         session = nonEmpty(kSessionId);
    // All five texts are required; one absent or blank field discards the whole record, so a
    // caller never gets a half-filled user.
    if (!id || !name || !nick || !jump || !session) return nullptr;
    auto user = std::make_shared<cloud::User>();
    user->mUserId = id;
    user->mUserName = name;
    user->mNickName = nick;
    user->mJumpKey = jump;
    user->mSessionId = session;
    // The status and the sex are optional and do not decide whether the record exists. A status
    // never stored gives 0, and so does a cleared one, since atoi reads the empty text as 0.
    auto status = store().stringForKey(kLoginStatus);
    user->mCurLoginStatus = status ? std::atoi(status->c_str()) : 0;
    user->mSex = store().stringForKey(kSex);
    return user;
}

int CKSystem::writeUserInfoToPlist(const std::shared_ptr<cloud::User>& user) {
    // Checked in full before the first setString, so a refused user leaves the previously saved
    // record whole.
    if (!user || missing(user->mUserId) || missing(user->mJumpKey) || missing(user->mSessionId) ||
        missing(user->mNickName) || missing(user->mUserName))
        return -1;
    // Changes the caller's object: the store takes a text, so an absent sex becomes an empty one
    // both in the user and in the saved record.
    if (!user->mSex) user->mSex = std::string();
    auto& s = store();
    s.setString(kUserId, *user->mUserId);
    s.setString(kUserName, *user->mUserName);
    s.setString(kNickName, *user->mNickName);
    s.setString(kJumpKey, *user->mJumpKey);
    s.setString(kSessionId, *user->mSessionId);
    s.setString(kLoginStatus, std::to_string(user->mCurLoginStatus));
    s.setString(kSex, *user->mSex);
    s.synchronize();
    return 0;
}

void CKSystem::cleanUserInfoFromPlist() {
    auto& s = store();
    // The list must name each key that writeUserInfoToPlist stores; a field added there and not
    // here would survive a logout.
    for (const char* key : {kUserId, kUserName, kNickName, kJumpKey, kSessionId, kLoginStatus, kSex}) s.setString(key, "");
    s.synchronize();
}

int CKSystem::writeVantrelInfoToPlist(const std::shared_ptr<cloud::Vantrel>& v) {
    // The totals must be above zero, while the used amounts may be 0. Used 0 of 500 is stored as
    // "0" and "500", and both pass the load below because neither text is empty.
    if (!v || missing(v->mYondraID) || missing(v->mSessionID) || v->mAllSize == 0 || v->mTotalBandwidth == 0) return -1;
    auto& s = store();
    s.setString(kYondraId, *v->mYondraID);
    s.setString(kVantrelSession, *v->mSessionID);
    s.setString(kUsedSize, std::to_string(v->mUsedSize));
    s.setString(kAllSize, std::to_string(v->mAllSize));
    s.setString(kUsedBandwidth, std::to_string(v->mUsedBandwidth));
    s.setString(kTotalBandwidth, std::to_string(v->mTotalBandwidth));
    s.synchronize();
    return 0;
}

std::shared_ptr<cloud::Vantrel> CKSystem::loadVantrelInfoFromPlist() {
    auto yondra = nonEmpty(kYondraId), session = nonEmpty(kVantrelSession), used = nonEmpty(kUsedSize),
         all = nonEmpty(kAllSize), usedBw = nonEmpty(kUsedBandwidth), totalBw = nonEmpty(kTotalBandwidth);
    // The numbers are tested as texts here, so a stored "0" counts as present and only an absent
    // or blank one rejects the record.
    if (!yondra || !session || !used || !all || !usedBw || !totalBw) return nullptr;
    auto v = std::make_shared<cloud::Vantrel>();
    v->mYondraID = yondra;
    v->mSessionID = session;
    // A number that does not read stays 0, as the platform's reader gives.
    parseU64(*used, v->mUsedSize);
    parseU64(*all, v->mAllSize);
    parseU64(*usedBw, v->mUsedBandwidth);
    parseU64(*totalBw, v->mTotalBandwidth);
    return v;
}

void CKSystem::cleanVantrelInfoFromPlist() {
    auto& s = store();
    for (const char* key : {kYondraId, kVantrelSession, kUsedSize, kAllSize, kUsedBandwidth, kTotalBandwidth})
        s.setString(key, "");
    s.synchronize();
}

int CKSystem::writeAccountInfoToPlist(const std::optional<std::string>& name, const std::optional<std::string>& password) {
    if (!name || name->empty() || !password || password->empty()) return -1;
    // Scrambled before anything is stored, so a failure here leaves the previous name and password
    // in place.
    auto scrambled = kv_common::encryptCString(*password);
    if (!scrambled) return -1;
    auto& s = store();
    s.setString(kAccountName, *name);
    s.setString(kAccountPassword, *scrambled);
    // Unlike the other two record writers, this one reports a failed synchronize. By then both
    // values have already been handed to the store, so -1 does not mean the old account is still
    // there.
    if (!s.synchronize()) return -1;
    return 0;
}

std::optional<std::vector<std::string>> CKSystem::loadAccountInfoFromPlist() {
    auto name = nonEmpty(kAccountName), scrambled = nonEmpty(kAccountPassword);
    if (!name || !scrambled) return std::nullopt;
    auto password = kv_common::decryptCString(*scrambled);
    // A stored text that does not decrypt is treated like an account that was never saved.
    if (!password) return std::nullopt;
    return std::vector<std::string>{*name, *password};
}

void CKSystem::cleanAccountInfoFromPlist() {
    auto& s = store();
    s.setString(kAccountName, "");
    s.setString(kAccountPassword, "");
    s.synchronize();
}

bool CKSystem::isLoged() { return gUser != nullptr; }
void CKSystem::setLoginStatus(int32_t status) { gLoginStatus = status; }
int32_t CKSystem::loginStatus() { return gLoginStatus; }
bool CKSystem::inLogging() { return gLoginStatus == 2; }

bool CKSystem::isFileExist(const std::any& path) {
    // any_cast on a pointer gives null for a different type instead of throwing, and it matches
    // the exact type only: a path passed as a string literal is held as const char* and yields
    // false.
    if (const auto* s = std::any_cast<std::string>(&path)) return core::files::exists(*s);
    if (const auto* o = std::any_cast<std::optional<std::string>>(&path)) return *o && core::files::exists(**o);
    return false;
}

bool CKSystem::isIpadDevice() { return false; }  // the device model here is never a tablet's
// The screens are laid out for portrait; nothing on this platform reports another orientation.
bool CKSystem::isDeviceOnLandscape() { return false; }
bool CKSystem::isDeviceOnPortrait() { return true; }

std::string CKSystem::deviceNameForMachine(const std::string& machine) {
    static const std::map<std::string, std::string> names = {
        {"iPhone1,1", "iPhone1G GSM"}, {"iPhone1,2", "iPhone3G GSM"},   {"iPhone2,1", "iPhone3GS GSM"},
        {"iPhone3,1", "iPhone4G GSM"}, {"iPhone3,3", "iPhone4G CDMA"},  {"iPhone4,1", "iPhone4GS"},
        {"iPhone5,1", "iPhone5 "},     {"iPod1,1", "iPod_touch_1G"},    {"iPod2,1", "iPod_touch_2G"},
        {"iPod3,1", "iPod_touch_3G"},  {"iPod4,1", "iPod_touch_4G"},    {"iPad1,1", "iPad WiFi"},
        {"iPad2,1", "iPad2 WiFi"},     {"iPad2,2", "iPad2 GSM"},        {"iPad2,3", "iPad2 CDMAV"},
        {"iPad2,4", "iPad2 CDMAS"},    {"iPad3,1", "iPad3 WiFi"},       {"iPad3,2", "iPad3 GSM"},
        {"iPad3,3", "iPad3 CDMA"},     {"i386", "simulator"},           {"x86_64", "simulator"},
    };
    // Exact match on the full machine text, with no fallback to a family: "iPad3,3" is found,
    // while an unlisted "iPad3,4" gives "unknow".
    auto it = names.find(machine);
    return it == names.end() ? "unknow" : it->second;
}

std::string CKSystem::currentDeviceName() {
    utsname u{};
    if (::uname(&u) != 0) return "unknow";
    KV_LOG("getHardwareType %s", u.machine);
    // On a 64-bit Intel host uname reports "x86_64", which the table turns into "simulator".
    return deviceNameForMachine(u.machine);
}

gfx::PicturePtr CKSystem::screenShot(ui::View& view) { return ui::Renderer::screenshot(view); }

std::optional<std::string> CKSystem::formattedFileSize(uint64_t size) {
    if (size < 1024) return std::to_string(size);
    static const char units[] = {'K', 'M', 'G', 'T', 'P'};
    const double n = static_cast<double>(size);
    double unit = 1024.0;
    for (char u : units) {
        // Takes the first unit in which the number stays below 1024. 1536 stops at K with 1.5,
        // while 1048576 is not below 1024 * 1024 and moves on to M, giving "1.0M".
        if (n < unit * 1024.0) {
            // Cuts to one decimal before printing, so that "%.1f" cannot round up into the next
            // unit: 1048575 is 1023.999 K and prints as "1023.9K", not "1024.0K".
            const double v = std::floor(n / unit * 10.0) / 10.0;
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.1f%c", v, u);
            return std::string(buf);
        }
        unit *= 1024.0;
    }
    return std::nullopt;
}

int32_t CKSystem::getCurNetType() {
    auto& defaults = core::UserDefaults::standard();
    auto v = defaults.stringForKey(kNetworkType);
    // Reading has a side effect: the first call on a fresh install stores the default, so the key
    // exists from then on.
    if (!v) {
        defaults.setString(kNetworkType, "WIFI");
        defaults.synchronize();
        return 0;
    }
    return *v == "ALLNET" ? 1 : 0;
}

void CKSystem::setCurNetType(int32_t type) {
    // The comparison itself may store the default. Setting 0 on a fresh install thus saves "WIFI"
    // through getCurNetType and returns without a notification.
    if (type == getCurNetType()) return;
    auto& defaults = core::UserDefaults::standard();
    if (type == 1) defaults.setString(kNetworkType, "ALLNET");
    else if (type == 0) defaults.setString(kNetworkType, "WIFI");
    defaults.synchronize();
    // Posted after the new value is stored, so an observer that calls getCurNetType gets the new
    // policy.
    core::NotificationCenter::defaultCenter().post(kNetworkChangeNotify);
}

void CKSystem::redirectSystemLog() {
    const std::string path = core::AppHome::path() + "/log.txt";
    // The open below has no O_CREAT, so the file must exist first. O_APPEND keeps the text of
    // earlier runs.
    if (!core::files::exists(path)) core::files::createEmptyFile(path);
    mSystemLogHandle = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    // Without a log file both streams stay as they were. The handle has to be set before the pipes
    // are, since redirectNotificationHandle drops what it reads while it is negative.
    if (mSystemLogHandle < 0) return;
    redirectSTD(STDOUT_FILENO);
    redirectSTD(STDERR_FILENO);
}

// Makes fd the write end of a new pipe. The original write descriptor is closed once dup2 has
// copied it, and the read end stays open for the run loop. If the pipe cannot be made, fd keeps
// its old target.
void CKSystem::redirectSTD(int fd) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    ::dup2(p[1], fd);
    ::close(p[1]);
    const int readFd = p[0];
    core::RunLoop::main().addFd(readFd, POLLIN, [this, readFd](short) { redirectNotificationHandle(readFd); });
}

// Handles at most 4096 bytes a call; what remains in the pipe makes it readable again and brings
// another call. Printing to standard output or error from here would feed the pipes being drained.
void CKSystem::redirectNotificationHandle(int readFd) {
    char buf[4096];
    ssize_t n = ::read(readFd, buf, sizeof buf);
    if (n <= 0 || mSystemLogHandle < 0) return;
    ssize_t off = 0;
    // write may take only part of the bytes: if 1000 of 4096 go out, the next round starts at
    // offset 1000 with 3096 left. An error gives up the rest of this block.
    while (off < n) {
        ssize_t w = ::write(mSystemLogHandle, buf + off, size_t(n - off));
        if (w <= 0) return;
        off += w;
    }
}

// Leaves the stored records, the user defaults and the log pipes alone.
void CKSystem::resetForTesting() {
    gUser.reset();
    gLoginStatus = 0;
    gNewVersion.reset();
}
