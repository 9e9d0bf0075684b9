#pragma once
// KVRootPages: the screens the root container shows and opens but other parts of the application
// build: the five pages of the side menu, the login guide of the cloud pages, the login screen
// asked for on session expiry, the conversation opened by an accepted offer, and the album
// backup engine. Each maker is one function in KVRootPages.cpp; a part that builds its screen
// replaces that function's body (and adds its include there). Until then a page is a plain
// screen base with its title (KVPagePlaceholder), and the other makers answer nothing, which
// the root container takes as "not there yet". Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "app/model/CloudAlbumAutoSyncEngine.h"

class LwDevice;
class TwoLayerViewController;
namespace ui {
class ViewController;
}

namespace KVRootPages {

// Page 0: the device card, given the device nickname.
std::shared_ptr<ui::ViewController> makeDeviceCardPage(const std::string& nickName);
// Page 1: the timeline (the start page).
std::shared_ptr<ui::ViewController> makeTimelinePage();
// The timeline's status: 0 the side menu is open, 1 normal, 2 the device panel is beside it.
void setTimelineStatus(const std::shared_ptr<ui::ViewController>& timeline, int32_t status);
// Page 2: the cloud album.
std::shared_ptr<ui::ViewController> makeCloudAlbumPage();
// Page 3: the net box.
std::shared_ptr<ui::ViewController> makeNetBoxPage();
// Page 4: the settings.
std::shared_ptr<ui::ViewController> makeSettingsPage();

// The login guide shown in place of pages 2 and 3 while nobody is logged in.
std::shared_ptr<TwoLayerViewController> makeLoginGuide();
// The login screen of the cloud account; nothing until it exists.
std::shared_ptr<ui::ViewController> makeLoginScreen();

// A new conversation with a device; nothing until it exists.
std::shared_ptr<ui::ViewController> makeConversation(const std::shared_ptr<LwDevice>& device);
// Whether the screen is a conversation; when it is, it now shows the device.
bool retargetConversation(const std::shared_ptr<ui::ViewController>& screen, const std::shared_ptr<LwDevice>& device);

// A new album backup engine; nothing until it exists.
std::shared_ptr<CloudAlbumAutoSyncEngine> makeAlbumBackupEngine();
// At logout: every photo chosen in the photo-library reader goes back to unchosen.
void resetPhotoLibrarySelections();

}  // namespace KVRootPages
