#pragma once
// KVRootContainer: what the screens ask of the root container that holds the pages of the side
// menu: open or close the menu, show a page, offer a local file to other applications, and
// switch the album backup. The root container implements it; shared() is the running
// application's root container, nothing before start-up made it. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class ViewController;
}

class KVRootContainer {
public:
    virtual ~KVRootContainer() = default;

    static std::shared_ptr<KVRootContainer> shared();

    // Slides the side menu in, or out when it shows.
    virtual void menuAction(bool animated) = 0;
    virtual bool isTabbarShowing() const = 0;
    virtual void setViewControllerIndex(int32_t index, bool animated) = 0;
    // The page the menu shows now.
    virtual std::shared_ptr<ui::ViewController> selectedPage() const = 0;
    virtual void openLocalFileWithOtherApp(const std::optional<std::string>& path) = 0;

    // The album backup: whether it is on, and switching it.
    virtual bool CloudAlbumAutoSyncOpenStatus() = 0;
    virtual void CloudAlbumAutoSyncOpen() = 0;
    virtual void CloudAlbumAutoSyncClose() = 0;
};
