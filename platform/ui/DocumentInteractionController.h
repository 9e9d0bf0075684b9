#pragma once
// ui::DocumentInteractionController: the platform's "open in another application" menu for one
// local file, presented from a rectangle of a view, with the delegate told as the menu comes,
// goes and hands the file over.
//
// Nothing here ever runs the file. Two ways of presenting, chosen by the host:
//  - recording (the default, headless and tests): each presentation is recorded (requests(),
//    and core::DeviceActivity's "openIn" for the host's status) and answers that the menu is up;
//    no window shows anything.
//  - menus (the window host calls setPresentsMenus(true)): an action sheet offers the handlers
//    of the setting "ui.open_in_handlers" (a JSON object {"name": "program", ...}) and
//    "在文件夹中显示"; a chosen handler is started with posix_spawn (no shell) with the file's
//    absolute path as its one argument; "show in folder" starts the setting
//    "ui.show_in_folder_command" (default "xdg-open") with the file's folder. Executables,
//    scripts and .desktop files are offered the folder only.
// Either way a file that does not exist, or any file while the setting "ui.open_in_available"
// is "0", has no application: present answers false and shows nothing, and the caller shows its
// own sheet. Main thread only; the delegate is held weakly.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertView.h"
#include "platform/ui/Geometry.h"

namespace ui {

class View;
class DocumentInteractionController;

class DocumentInteractionDelegate {
public:
    virtual ~DocumentInteractionDelegate() = default;
    virtual void documentInteractionWillPresentOpenInMenu(DocumentInteractionController& c) {}
    virtual void documentInteractionDidDismissOpenInMenu(DocumentInteractionController& c) {}
    virtual void documentInteractionWillBeginSendingToApplication(DocumentInteractionController& c, const std::string& app) {}
    virtual void documentInteractionDidEndSendingToApplication(DocumentInteractionController& c, const std::string& app) {}
};

class DocumentInteractionController : public ActionSheetDelegate,
                                      public std::enable_shared_from_this<DocumentInteractionController> {
public:
    static constexpr const char* kShowInFolderTitle = "在文件夹中显示";

    // A "file://" URL or a plain path; relative paths are taken from the working folder.
    static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(const std::string& url);

    const std::string& path() const { return mPath; }
    std::string url() const { return "file://" + mPath; }
    std::string name() const;
    std::weak_ptr<DocumentInteractionDelegate> delegate;
    void setDelegate(const std::shared_ptr<DocumentInteractionDelegate>& d) { delegate = d; }

    // Presents the menu; false when no application can take the file.
    bool presentOpenInMenuFromRect(Rect rect, View* inView, bool animated);
    void dismissMenuAnimated(bool animated);
    bool isMenuVisible() const { return mSheet != nullptr; }
    // The titles the menu offers for this file, in order, before "取消".
    std::vector<std::string> menuTitles() const;

    // Whether the file may only be shown in its folder: executable, a script or a .desktop file.
    static bool isRunnable(const std::string& path);

    struct Request {
        std::string path;
        Rect rect;
    };
    static const std::vector<Request>& requests();
    static void setPresentsMenus(bool presents);
    static bool presentsMenus();
    static void resetForTesting();

    void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) override;

    explicit DocumentInteractionController(std::string path) : mPath(std::move(path)) {}

private:
    struct Handler {
        std::string title;
        std::string program;
        bool folder = false;
    };
    std::vector<Handler> handlers() const;
    bool spawn(const std::string& program, const std::string& argument);
    std::string mPath;
    std::shared_ptr<ActionSheet> mSheet;
    std::vector<Handler> mOffered;
};

}  // namespace ui
