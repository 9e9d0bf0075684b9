#pragma once
// CKSystem: what the whole application shares about the cloud session and a few settings, as
// class operations: the logged-in user in memory, the saved user, net-box and account records,
// the upload network policy ("networkType"), the text of a byte count, and a few device
// questions.
//
// Where the records live: the user record, the net-box session record and the account (name and
// scrambled password) are kept in the private credential store (KVCredentialStore, a 0600 file
// of the app home), under the keys this class names; never in the user defaults file, which
// holds only plain settings (writeValue/getValueWithKey, "networkType"). Clearing writes the
// empty text, and a record missing any required key counts as absent.
//
// Main thread: the in-memory user and login status are read and written without a lock.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/KVNotifications.h"
#include "cloud/protocol/CkUserRecords.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Picture.h"

namespace ui {
class View;
}

class CKSystem {
public:
    // The shared instance (only the log redirection uses it).
    static CKSystem& currentSystem();

    // Plain settings in the user defaults: 0, or -1 for a missing or empty text (nothing stored).
    static int writeValue(const std::optional<std::string>& value, const std::string& key);
    static std::optional<std::string> getValueWithKey(const std::string& key);

    // Forgets the new-version text and the session user, then clears the three saved records.
    static void logout();
    static std::optional<std::string> getNewVersionString();
    static void setNewVersionString(const std::optional<std::string>& text);

    static std::shared_ptr<cloud::User> getUser();
    static std::optional<std::string> getUserId();
    static std::optional<std::string> getUserNickname();
    static std::optional<std::string> getUserName();
    // The same user object again changes nothing; a user sets the login status to 1, nothing
    // (nullptr) leaves it.
    static void setUser(const std::shared_ptr<cloud::User>& user);

    static std::shared_ptr<cloud::User> loadUserInfoFromPlist();
    static int writeUserInfoToPlist(const std::shared_ptr<cloud::User>& user);
    static void cleanUserInfoFromPlist();
    static int writeVantrelInfoToPlist(const std::shared_ptr<cloud::Vantrel>& vantrel);
    static std::shared_ptr<cloud::Vantrel> loadVantrelInfoFromPlist();
    static void cleanVantrelInfoFromPlist();
    static int writeAccountInfoToPlist(const std::optional<std::string>& name, const std::optional<std::string>& password);
    // The name and the password, in this order; nothing unless both are stored and not empty.
    static std::optional<std::vector<std::string>> loadAccountInfoFromPlist();
    static void cleanAccountInfoFromPlist();

    static bool isLoged();
    static void setLoginStatus(int32_t status);
    static int32_t loginStatus();
    static bool inLogging();
    // False for nothing or a value that is not a text; else whether the path exists.
    static bool isFileExist(const std::any& path);

    static bool isIpadDevice();
    static bool isDeviceOnLandscape();
    static bool isDeviceOnPortrait();
    static std::string currentDeviceName();
    static std::string deviceNameForMachine(const std::string& machine);
    static gfx::PicturePtr screenShot(ui::View& view);
    // "0" ... "1023", then "1.0K", "1.4K" ... "1023.9M" ... "%.1fP" (truncated to one decimal);
    // nothing from 1024 to the sixth power on.
    static std::optional<std::string> formattedFileSize(uint64_t size);
    // 0 for "WIFI", 1 for "ALLNET", 0 for any other text; a missing key stores "WIFI".
    static int32_t getCurNetType();
    // 1 stores "ALLNET", 0 "WIFI" (others store nothing), then posts "k_Message_Network_Change_Notify";
    // the current value again does nothing.
    static void setCurNetType(int32_t type);

    // Log redirection: standard output and error go through pipes into "log.txt" of the app home.
    void redirectSystemLog();
    void redirectSTD(int fd);
    void redirectNotificationHandle(int readFd);
    int mSystemLogHandle = -1;

    // Forgets the in-memory session (tests).
    static void resetForTesting();

private:
    CKSystem() = default;
};
