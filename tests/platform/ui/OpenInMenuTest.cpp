/*
 * Exercises offering a document to other applications, both as a request that is only recorded and
 * as a real action sheet whose chosen handler is launched. The handlers come from settings, and
 * the files they receive are written under the fixture's home directory. The controller's requests
 * and menu switch belong to the class rather than to one object, so the fixture resets them around
 * each test. Delegate calls are compared as whole sequences, while a launched handler is observed
 * through the text file it writes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "UiFixture.h"
#include "platform/foundation/DeviceActivity.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/DocumentInteractionController.h"

using namespace ui;

namespace {

// Keeps the callbacks in one list in arrival order, with the application's name added, so one
// comparison catches a missing, extra, misplaced or wrongly addressed call.
struct Told : DocumentInteractionDelegate {
    std::vector<std::string> calls;
    void documentInteractionWillPresentOpenInMenu(DocumentInteractionController&) override { calls.push_back("present"); }
    void documentInteractionDidDismissOpenInMenu(DocumentInteractionController&) override { calls.push_back("dismiss"); }
    void documentInteractionWillBeginSendingToApplication(DocumentInteractionController&, const std::string& app) override {
        calls.push_back("begin " + app);
    }
    void documentInteractionDidEndSendingToApplication(DocumentInteractionController&, const std::string& app) override {
        calls.push_back("end " + app);
    }
};

// Walks the view tree depth first and skips sheets that are no longer visible. The returned
// pointers are strong, so a sheet outlives its removal from the tree while the caller dismisses
// it.
std::vector<std::shared_ptr<ActionSheet>> sheetsIn(const ViewPtr& v) {
    std::vector<std::shared_ptr<ActionSheet>> out;
    if (auto s = std::dynamic_pointer_cast<ActionSheet>(v); s && s->isVisible()) out.push_back(s);
    for (auto& sub : v->subviews())
        for (auto& s : sheetsIn(sub)) out.push_back(s);
    return out;
}

struct OpenIn : kvtest::UiFixture {
    void SetUp() override {
        kvtest::UiFixture::SetUp();
        DocumentInteractionController::resetForTesting();
    }
    void TearDown() override {
        // Runs before the base fixture goes, the reverse of SetUp, so the controller lets go of
        // its state while the window and home still exist.
        DocumentInteractionController::resetForTesting();
        kvtest::UiFixture::TearDown();
    }
    // The default mode has no execute bit, so such a file can count as runnable only through its
    // name or content. The mode is set by chmod after writing, which the process's umask does not
    // alter.
    std::string file(const std::string& name, const std::string& text, mode_t mode = 0600) {
        const std::string path = home.path() + "/" + name;
        core::files::writeFile(path, text.data(), text.size());
        chmod(path.c_str(), mode);
        return path;
    }
    // Waits (real time, bounded) for a file a handler writes.
    static std::optional<std::string> awaitText(const std::string& path) {
        // At most 500 rounds of 10 ms, about five seconds. The handler is a separate process, so
        // its file may be absent, empty or half written when read; a final newline marks a
        // complete line. Running out of time gives nullopt.
        for (int i = 0; i < 500; ++i) {
            if (auto t = core::files::readText(path); t && !t->empty() && t->back() == '\n') return t;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
};

}  // namespace

TEST_F(OpenIn, HeadlessRecordsEachRequestAndShowsNothing) {
    const std::string doc = file("报告 1.pdf", "%PDF");
    auto told = std::make_shared<Told>();
    // The escapes are the UTF-8 bytes of 报告 and a space, so the controller must decode them to
    // arrive at the path written above.
    auto c = DocumentInteractionController::interactionControllerWithURL("file://" + home.path() + "/%E6%8A%A5%E5%91%8A%201.pdf");
    EXPECT_EQ(doc, c->path());
    EXPECT_EQ("报告 1.pdf", c->name());
    c->setDelegate(told);
    EXPECT_TRUE(c->presentOpenInMenuFromRect(Rect(), window.get(), true));
    ASSERT_EQ(1u, DocumentInteractionController::requests().size());
    EXPECT_EQ(doc, DocumentInteractionController::requests()[0].path);
    // The device's record, which the headless host's status lists, has it too.
    const core::Value openIn = core::DeviceActivity::shared().entries(core::DeviceActivity::kOpenIn);
    ASSERT_FALSE(openIn.empty());
    EXPECT_EQ(doc, openIn.back()["path"]);
    EXPECT_EQ(std::vector<std::string>{"present"}, told->calls);
    EXPECT_FALSE(c->isMenuVisible());

    // No application: a missing file, or the setting that says none is installed.
    auto missing = DocumentInteractionController::interactionControllerWithURL(home.path() + "/gone.pdf");
    EXPECT_FALSE(missing->presentOpenInMenuFromRect(Rect(), window.get(), true));
    core::Settings::instance().set("ui.open_in_available", "0");
    // The same controller and file succeeded above, so the setting alone accounts for this
    // refusal.
    EXPECT_FALSE(c->presentOpenInMenuFromRect(Rect(), window.get(), true));
    // Still the single request from the first call: neither refusal was recorded.
    EXPECT_EQ(1u, DocumentInteractionController::requests().size());
}

TEST_F(OpenIn, ExecutablesScriptsAndDesktopFilesAreOfferedTheFolderOnly) {
    core::Settings::instance().set("ui.open_in_handlers", R"({"查看器": "/usr/bin/viewer"})");
    // The runnable cases each have a different ground: the execute bit, a leading #!, the ELF
    // magic, a desktop entry, a shell suffix in capitals, and a file that does not exist. The ELF
    // literal is split in two because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    struct Case {
        std::string path;
        bool runnable;
    } cases[] = {
        {file("photo.jpg", "\xff\xd8\xff"), false},
        {file("notes.txt", "hello"), false},
        {file("run.txt", "hello", 0700), true},
        {file("setup.txt", "#!/bin/sh\necho hi\n"), true},
        {file("prog", "\x7f" "ELF...."), true},
        {file("app.desktop", "[Desktop Entry]\n"), true},
        {file("install.SH", "echo"), true},
        {home.path() + "/missing.txt", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.runnable, DocumentInteractionController::isRunnable(c.path)) << c.path;
        auto controller = DocumentInteractionController::interactionControllerWithURL(c.path);
        const auto titles = controller->menuTitles();
        // With one handler configured, an ordinary file gets that handler plus the folder entry; a
        // runnable one keeps the folder entry alone.
        EXPECT_EQ(c.runnable ? 1u : 2u, titles.size()) << c.path;
        EXPECT_EQ(DocumentInteractionController::kShowInFolderTitle, titles.back());
    }
}

TEST_F(OpenIn, TheWindowMenuHandsTheChosenHandlerTheAbsolutePathAsOneArgument) {
    // A handler that writes down the arguments it was given, one per line.
    const std::string out = home.path() + "/args.txt";
    // The quoted "$@" keeps each argument whole, so a path that had been split at its space would
    // come out as several lines.
    const std::string handler = file("handler", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + "'\n", 0700);
    // Building the JSON through Value escapes the handler's path properly.
    core::Settings::instance().set("ui.open_in_handlers", core::Value{{"记录", handler}}.dump());
    core::Settings::instance().set("ui.show_in_folder_command", handler);
    DocumentInteractionController::setPresentsMenus(true);
    // A name a shell would act on, had one seen it.
    const std::string doc = file("a b;touch x$(id).txt", "text");
    auto told = std::make_shared<Told>();
    auto c = DocumentInteractionController::interactionControllerWithURL(doc);
    c->setDelegate(told);
    ASSERT_TRUE(c->presentOpenInMenuFromRect(Rect(0, 0, 0, 0), window.get(), false));
    ASSERT_TRUE(c->isMenuVisible());
    auto sheets = sheetsIn(window);
    ASSERT_EQ(1u, sheets.size());
    // Buttons are pressed by position below: 0 is the handler and 1 the folder entry.
    ASSERT_EQ(3, sheets[0]->numberOfButtons());
    EXPECT_EQ("记录", sheets[0]->buttonTitleAtIndex(0));
    sheets[0]->dismissWithClickedButtonIndex(0, false);
    auto args = awaitText(out);
    ASSERT_TRUE(args);
    EXPECT_EQ(doc + "\n", *args);
    // Had a shell in this directory run the touch hidden in the name, a file starting with x would
    // be here.
    for (const auto& name : core::files::listDirectory(home.path())) EXPECT_NE('x', name[0]) << name;
    EXPECT_EQ((std::vector<std::string>{"present", "begin 记录", "end 记录", "dismiss"}), told->calls);

    // "Show in folder" hands over the folder, never the file.
    core::files::removeItem(out);
    ASSERT_TRUE(c->presentOpenInMenuFromRect(Rect(), window.get(), false));
    sheetsIn(window)[0]->dismissWithClickedButtonIndex(1, false);
    // The earlier output had to be removed first, or this would return at once with the document's
    // path from the first launch.
    args = awaitText(out);
    ASSERT_TRUE(args);
    EXPECT_EQ(home.path() + "\n", *args);
}
