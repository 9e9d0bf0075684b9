#include "app/root/AppRegistries.h"

#include "app/base/KQUIManager.h"
#include "app/cloud/NetBoxLoginViewController.h"
#include "app/cloud/NetBoxRegisterViewController.h"
#include "app/cloud/TakePhotoUpload.h"
#include "app/root/FileViewers.h"
#include "app/timeline/AudioRecorderViewController.h"
#include "app/timeline/NotesViewController.h"
#include "app/transfer/SelectPhotoToSendController.h"
#include "app/transfer/TransferHooks.h"
#include "app/viewers/LocalFileViewExplorer.h"

void installAppRegistries() {
    // The viewers every screen opens files with.
    installFileViewers();
    // Screens a journey over the headless socket opens by name.
    AudioRecorderViewController::registerScreenOpener();
    NetBoxRegisterViewController::registerScreenOpener();
    NotesViewController::registerScreenOpener();
    TakePhotoUpload::registerScreenOpener();
    NetBoxLoginViewController::registerScreenOpener();
    LocalFileViewExplorer::registerScreenOpener();
    // The login screen that the recorder, the memo editor, the cloud album and the registration
    // screen ask for.
    KQUIManager::setLoginControllerMaker([] { return ui::makeController<NetBoxLoginViewController>(); });
    // The transfer screens' "发送文件" and device rows open the photo send picker, and their
    // panels the local file explorer.
    SelectPhotoToSendController::registerOpener();
    TransferHooks::shared().makeLocalFileExplorer = [](double bottomHeight) {
        return LocalFileViewExplorer::initWithBottomHeight(bottomHeight);
    };
}
