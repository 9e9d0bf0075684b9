/*
 * Turns a path or file URL into an absolute path, checks that the file can be offered, and then
 * either just records the request or also shows an action sheet of programs. The mode and the list
 * of requests are file-level variables shared by all controllers. A tap comes back through
 * actionSheetClickedButtonAtIndex, whose index is looked up in mOffered, the copy of the handlers
 * made when the sheet was built. The chosen program is started as a child process between two
 * delegate calls.
 */
#include "platform/ui/DocumentInteractionController.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/foundation/DeviceActivity.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Value.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

extern char** environ;

namespace ui {
namespace {

std::vector<DocumentInteractionController::Request> gRequests;
bool gPresentsMenus = false;

// Joins without tidying: "a/b.pdf" in /tmp gives "/tmp/a/b.pdf", and ".." parts stay. If the
// working folder cannot be read, the relative path comes back unchanged.
std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Decodes only when two hex digits follow, so "a%20b" becomes "a b", while "50%" and "%zz"
        // pass through as they are.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(
    const std::string& url) {
    std::string path = url;
    // Only URLs are decoded; in a plain path a percent sign is part of the file name.
    if (path.rfind("file://", 0) == 0) path = percentDecoded(path.substr(7));
    // An empty path stays empty instead of becoming the working folder, so presenting it is
    // refused.
    return std::make_shared<DocumentInteractionController>(path.empty() ? path : absolute(path));
}

std::string DocumentInteractionController::name() const { return core::files::lastPathComponent(mPath); }

// Checks the extension first, in lower case and without touching the disk, then the file's type
// and mode, then its first bytes. Any one match is enough, so a script renamed to "notes.txt" is
// still caught by its "#!".
bool DocumentInteractionController::isRunnable(const std::string& path) {
    std::string ext = core::files::pathExtension(path);
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kRunnable[] = {"desktop", "sh",  "bash", "zsh", "csh", "ksh", "fish", "py",
                                            "pl",      "rb",  "php",  "js",  "jar", "exe", "msi",  "bat",
                                            "cmd",     "com", "run",  "bin", "appimage", "deb", "rpm", "ps1"};
    for (const char* e : kRunnable)
        if (ext == e) return true;
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return true;  // what cannot be looked at is not handed on
    // One execute bit of the three is enough: mode 0644 goes on to the content check, 0755 stops
    // here. Folders and devices also count as runnable.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0111)) return true;
    char head[4] = {0};
    std::ifstream in(path, std::ios::binary);
    in.read(head, sizeof head);
    if (in.gcount() >= 2 && head[0] == '#' && head[1] == '!') return true;
    // The literal is in two pieces because a hex escape takes every hex digit after it and would
    // swallow the E.
    if (in.gcount() == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return true;
    return false;
}

std::vector<DocumentInteractionController::Handler> DocumentInteractionController::handlers() const {
    std::vector<Handler> out;
    if (!isRunnable(mPath)) {
        const std::string text = core::Settings::instance().get("ui.open_in_handlers", "");
        core::Value list = text.empty() ? core::Value::object() : core::Value::parse(text, nullptr, false);
        // A setting that parses to something other than an object, such as a list, adds no
        // programs; the folder entry still follows.
        if (list.is_object()) {
            for (auto it = list.begin(); it != list.end(); ++it)
                if (it.value().is_string() && !it.value().get<std::string>().empty())
                    out.push_back({it.key(), it.value().get<std::string>(), false});
        }
    }
    // Added last and for every file, so the list is never empty; for a runnable file it is the
    // only entry.
    out.push_back({kShowInFolderTitle, core::Settings::instance().get("ui.show_in_folder_command", "xdg-open"), true});
    return out;
}

std::vector<std::string> DocumentInteractionController::menuTitles() const {
    std::vector<std::string> titles;
    for (const auto& h : handlers()) titles.push_back(h.title);
    return titles;
}

bool DocumentInteractionController::presentOpenInMenuFromRect(Rect rect, View* inView, bool animated) {
    if (mPath.empty() || !core::files::isRegularFile(mPath) ||
        core::Settings::instance().get("ui.open_in_available", "1") == "0")
        return false;
    // The delegate may drop the last outside reference to this controller during the call below.
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) d->documentInteractionWillPresentOpenInMenu(*this);
    // Recorded in both modes, before the mode is looked at.
    gRequests.push_back({mPath, rect});
    core::DeviceActivity::shared().record(core::DeviceActivity::kOpenIn,
                                          {{"path", mPath}, {"rect", {rect.x(), rect.y(), rect.width(), rect.height()}}});
    KV_LOG("open in another application: %s", name().c_str());
    if (!gPresentsMenus) return true;
    // A sheet still open from an earlier call goes first, while mOffered still matches it.
    dismissMenuAnimated(false);
    // Kept as a copy, so a settings change while the sheet is up cannot shift what an index means.
    mOffered = handlers();
    std::vector<std::string> titles;
    for (const auto& h : mOffered) titles.push_back(h.title);
    mSheet = ActionSheet::create(name(), weak_from_this(), "取消", {}, titles);
    mSheet->showFromRect(rect, inView, animated);
    return true;
}

void DocumentInteractionController::dismissMenuAnimated(bool animated) {
    if (!mSheet) return;
    auto sheet = std::move(mSheet);
    // Cutting the link first keeps this dismissal from coming back as a button click. mSheet is
    // already empty here, so isMenuVisible() answers false during the call.
    sheet->delegate.reset();
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), animated);
}

void DocumentInteractionController::actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) {
    auto keep = shared_from_this();
    mSheet.reset();
    // With two offered handlers, 0 and 1 start a program; any other index, such as cancel, only
    // reports the dismissal.
    if (index >= 0 && index < int(mOffered.size())) {
        // Copied because the delegate may present again from its callback and replace mOffered.
        const Handler h = mOffered[size_t(index)];
        auto d = delegate.lock();
        if (d) d->documentInteractionWillBeginSendingToApplication(*this, h.title);
        spawn(h.program, h.folder ? core::files::deletingLastPathComponent(mPath) : mPath);
        // Sent once the start has been attempted; it does not wait for the program to finish.
        if (d) d->documentInteractionDidEndSendingToApplication(*this, h.title);
    }
    if (auto d = delegate.lock()) d->documentInteractionDidDismissOpenInMenu(*this);
}

bool DocumentInteractionController::spawn(const std::string& program, const std::string& argument) {
    // The path is one argument of its own: no shell ever sees it, so no character in a file
    // name can change what runs.
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets an empty standard input, so it cannot read from the host's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // A bare name such as "xdg-open" is searched for in PATH; a name with a slash is used as a
    // path.
    const int rc = program.find('/') == std::string::npos
                       ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                       : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so the message comes from rc and not from
    // errno.
    if (rc != 0) {
        KV_LOG("cannot start %s: %s", program.c_str(), std::strerror(rc));
        return false;
    }
    // Handlers outlive the menu; a thread of its own reaps each one.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

const std::vector<DocumentInteractionController::Request>& DocumentInteractionController::requests() { return gRequests; }
void DocumentInteractionController::setPresentsMenus(bool presents) { gPresentsMenus = presents; }
bool DocumentInteractionController::presentsMenus() { return gPresentsMenus; }

void DocumentInteractionController::resetForTesting() {
    gRequests.clear();
    gPresentsMenus = false;
}

}  // namespace ui
