/*
 * Builds the concrete screens and the backup engine behind the plain base types the root container
 * works with, so that the container need not include their headers. Where a screen has to be
 * changed after it was made, the function here casts it back to its concrete type and leaves a
 * screen of another type alone.
 */
#include "app/root/KVRootPages.h"

#include "app/cloud/CloudAlbumAutoSyncController.h"
#include "app/cloud/CloudAlbumController.h"
#include "app/cloud/NetBoxLoginViewController.h"
#include "app/cloud/NetBoxShowListViewController.h"
#include "app/root/KVPagePlaceholder.h"
#include "app/root/ProductGuideView.h"
#include "app/root/SettingViewController.h"
#include "app/timeline/TimeLineViewController.h"
#include "app/transfer/KvTransferEditPhotoVIewController.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "platform/ui/ViewController.h"

namespace KVRootPages {

std::shared_ptr<ui::ViewController> makeDeviceCardPage(const std::string& nick) {
    auto card = KvTransferEditPhotoVIewController::init();
    card->setStrName(nick);
    return card;
}


std::shared_ptr<ui::ViewController> makeTimelinePage() {
    return ui::makeController<TimeLineViewController>();
}


void setTimelineStatus(const std::shared_ptr<ui::ViewController>& timeline, int32_t status) {
    // A null pointer or another kind of screen fails the cast, and the status is dropped without a
    // word.
    if (auto t = std::dynamic_pointer_cast<TimeLineViewController>(timeline)) t->mTimelineStatus = status;
}


std::shared_ptr<ui::ViewController> makeCloudAlbumPage() {
    return CloudAlbumController::create();
}


std::shared_ptr<ui::ViewController> makeNetBoxPage() {
    auto page = ui::makeController<NetBoxShowListViewController>();
    page->setTitle("网盘");
    return page;
}


std::shared_ptr<ui::ViewController> makeSettingsPage() {
    return SettingViewController::init();
}


std::shared_ptr<TwoLayerViewController> makeLoginGuide() {
    return ProductGuideView::init();
}


std::shared_ptr<ui::ViewController> makeLoginScreen() {
    return ui::makeController<NetBoxLoginViewController>();
}


std::shared_ptr<ui::ViewController> makeConversation(const std::shared_ptr<LwDevice>& device) {
    return TransferDevInteractionViewController::initWithDevice(device);
}


// Callers can try this on one screen after another: false means the screen was left untouched,
// true means it already shows the new device and the search can stop.
bool retargetConversation(const std::shared_ptr<ui::ViewController>& screen, const std::shared_ptr<LwDevice>& device) {
    auto conversation = std::dynamic_pointer_cast<TransferDevInteractionViewController>(screen);
    if (!conversation) return false;
    conversation->updataViewByDevice(device);
    return true;
}


std::shared_ptr<CloudAlbumAutoSyncEngine> makeAlbumBackupEngine() {
    return CloudAlbumAutoSyncController::create();
}


void resetPhotoLibrarySelections() {}

}  // namespace KVRootPages
