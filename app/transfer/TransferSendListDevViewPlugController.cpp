/*
 * Sends files that are already chosen to the device the user taps, after a letter animation has
 * played. startPushView stores the request, didSelectRow settles the road, and beginAnimation
 * notes the target's peer id and starts the letter. sendAnimationsDidStop then looks the peer up
 * again and sends, because the lists can change while the letter flies. The LAN road gives the
 * whole request to a conversation; the relay road queues uploads in TransferRelay first and then
 * opens a conversation for the same paths. mAnimationRuning blocks further picks and the back
 * strip until the sending has been started.
 */
#include "app/transfer/TransferSendListDevViewPlugController.h"

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "app/transfer/TransferGuides.h"
#include "app/transfer/TransferRelay.h"
#include "cloud/protocol/model/CkSupRecords.h"
#include "lan/LwPeer.h"
#include "lan/LwSpider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

std::shared_ptr<TransferSendListDevViewPlugController> TransferSendListDevViewPlugController::init() {
    return ui::makeController<TransferSendListDevViewPlugController>();
}

TransferSendListDevViewPlugController::~TransferSendListDevViewPlugController() {
    // The observer and the delayed alert calls are registered under this, so they are withdrawn
    // together with the timer before the object goes.
    stopTimer();
    core::NotificationCenter::defaultCenter().removeObserver(this);
    core::RunLoop::main().cancel(this);
}

std::shared_ptr<cloud::ICkSameUserPipeListener> TransferSendListDevViewPlugController::pipeListener() {
    return std::static_pointer_cast<cloud::ICkSameUserPipeListener>(selfPtr());
}

int TransferSendListDevViewPlugController::uploadFile(const std::vector<std::string>& paths, const std::string& folder) {
    // Reduces the queued entries to a status: 0 means that at least one file was queued, not that
    // an upload has finished; -1 covers an empty path list, a missing folder and no logged-in
    // user.
    return TransferRelay::shared().uploadFile(paths, folder).empty() ? -1 : 0;
}

void TransferSendListDevViewPlugController::loadView() {
    auto v = ui::View::create({0, 0, 320, 460});
    v->setBackgroundColor(ui::Color::fromPattern(gfx::Picture::named("tabbar_background.png")));
    setView(v);
}

void TransferSendListDevViewPlugController::viewDidLoad() {
    auto self = selfPtr();
    // The whole 45-point strip is the back button, and the arrow, icon and count are laid on it.
    // The table takes the rest: 45 + 275 = 320.
    auto strip = ui::Button::create({0, 0, 45, 480});
    strip->setBackgroundImageNamed("btn_background.png", ui::Normal);
    strip->setBackgroundImageNamed("btn_background.png", ui::Highlighted);
    strip->addTarget(self, &TransferSendListDevViewPlugController::onMenuBtnClick, ui::TouchUpInside);
    auto arrow = ui::ImageView::create({5, 195, 10, 13});
    arrow->setImageNamed("tr2_right_arrow.png");
    strip->addSubview(arrow);
    auto doc = ui::ImageView::create({20, 205, 14, 16});
    doc->setImageNamed("tr2_doc_icon.png");
    strip->addSubview(doc);
    filesCountLable = ui::Label::create({15, 175, 25, 30});
    filesCountLable->setBackgroundColor(ui::Color::clear());
    filesCountLable->setFont(ui::Font::boldSystem(16));
    filesCountLable->setTextColor(ui::Color::whiteColor());
    filesCountLable->setTextAlignment(ui::TextAlignment::Center);
    // startPushView may run before the view is loaded, when there is no label yet, so the count is
    // also set here.
    filesCountLable->setText(std::to_string(calcFilesCount()));
    strip->addSubview(filesCountLable);
    view()->addSubview(strip);

    mtableView = ui::TableView::create({45, 0, 275, 460});
    mtableView->setBackgroundColor(ui::Color::clear());
    mtableView->separatorStyle = ui::CellSeparatorStyle::None;
    mtableView->setAutoresizingMask(ui::FlexibleHeight);
    mtableView->rowHeight = kRowHeight;
    mtableView->setTableDelegate(self);
    mtableView->setDataSource(self);
    view()->addSubview(mtableView);

    // Asked once per load, while the timer and the LAN searches start again on each appearance.
    askCloudDevices(true);
    std::weak_ptr<TransferSendListDevViewPlugController> weak = self;
    // Logging out empties the cloud list even while a letter flies; sendAnimationsDidStop then
    // finds no relay target and says so.
    core::NotificationCenter::defaultCenter().addObserver("USER_WILL_LOGOUT_NOTIFICATION", [weak](const core::Notification&) {
        if (auto c = weak.lock()) {
            c->mpeerList.clear();
            if (c->mtableView) c->mtableView->reloadData();
        }
    }, this);
}

void TransferSendListDevViewPlugController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    startTimer(1.0);
    sendTwoSearches();
}

void TransferSendListDevViewPlugController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    stopTimer();
}

void TransferSendListDevViewPlugController::startPushView(const SendFilesDictionaryPtr& request) {
    // May be called before or after the view loads, and with null: the count is then 0 and
    // beginAnimation starts no letter.
    mfilesDict = request;
    if (filesCountLable) filesCountLable->setText(std::to_string(calcFilesCount()));
}

int32_t TransferSendListDevViewPlugController::calcFilesCount() const {
    if (!mfilesDict) return 0;
    // Three local and two box files give 5. localBoxList is not counted; sendThroughRelay fills it
    // in a request of its own.
    return int32_t(mfilesDict->localFileList.size() + mfilesDict->boxFileList.size());
}

void TransferSendListDevViewPlugController::didSelectRow(ui::TableView& tv, ui::IndexPath path) {
    tv.deselectRow(path, true);
    if (path.section == 1) {
        if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(TransferHotspotGuideView::init(), true);
    } else if (path.section == 2) {
        // The second argument is the road: 2 reads the index in devicesArray, 0 reads it in
        // mpeerList.
        beginAnimation(size_t(path.row), 2);
    } else {
        if (size_t(path.row) >= mpeerList.size()) return;
        // An own device found on the LAN takes road 2 with its LAN index, so it also avoids the
        // relay road's limit to local files.
        if (auto i = matchingLanPeer(*mpeerList[size_t(path.row)])) beginAnimation(*i, 2);
        else beginAnimation(size_t(path.row), 0);
    }
}

// Returns 1 when a letter took off and 0 when nothing will be sent.
int TransferSendListDevViewPlugController::beginAnimation(size_t index, int road) {
    // A second pick during the flight would overwrite mSelectedPeerId, and the files would go to a
    // device other than the one the letter shows.
    if (mAnimationRuning) return 0;
    mSelectedIndex = index;
    mSelectedSection = road;
    std::string name, kind;
    if (road == 2) {
        if (index >= devicesArray.size()) return 0;
        const auto& peer = devicesArray[index];
        switch (peer->getProductType()) {
            case 26: kind = "Android"; break;
            case 25: kind = "iPhone"; break;
            case 24: kind = "PC"; break;
            // Never left empty, because the kind.empty() test below would refuse the device.
            default: kind = "Unknown"; break;
        }
        name = peer->getDeviceName();
        // The peer id is kept, not just the index: the timer goes on during the flight, and a
        // refresh may move the device to another row.
        mSelectedPeerId = peer->getPeerId();
    } else {
        if (index >= mpeerList.size() || !mpeerList[index]->mSupUserPeer) return 0;
        // The relay road carries local files only, for a logged-in user: without them the letter
        // would fly for nothing.
        if (!CKSystem::isLoged() || !mfilesDict || mfilesDict->localFileList.empty()) return 0;
        showAlert(kRelayNotice);
        const auto& cloudPeer = *mpeerList[index]->mSupUserPeer;
        name = cloudPeer.mDeviceName;
        kind = cloudPeer.mComputerName;
        mSelectedPeerId = cloudPeer.mPeerId;
    }
    const int32_t count = calcFilesCount();
    // On the LAN road this stops a pick without files. The relay road has already made sure of a
    // local file, so there it stops a peer whose computer name is blank.
    if (count == 0 || kind.empty()) return 0;
    mletter = SendLetterAnimationsViewController::initWithIconPath(std::string(), name, kind, count, view());
    // Set before the start so that the end of the animation has someone to report to; that report
    // is what triggers the sending.
    mletter->setMDelegate(std::static_pointer_cast<SendLetterAnimationsDelegate>(selfPtr()));
    mletter->makeUI();
    mletter->starAnimation();
    // A letter that could not start reports nothing: the picker stays as it was.
    if (!mletter->mLetterAnimation || !mletter->mLetterAnimation->isAnimating) {
        mletter.reset();
        return 0;
    }
    // Set only once the letter is known to fly, since sendAnimationsDidStop is what clears it. Set
    // any earlier, a letter that failed to start would leave the table and the back strip locked.
    mAnimationRuning = 1;
    return 1;
}

void TransferSendListDevViewPlugController::sendAnimationsDidStop() {
    if (mSelectedSection == 2) {
        std::shared_ptr<LwProxyDevice> peer;
        // Asks the spider afresh instead of using devicesArray, so a device that left during the
        // flight is noticed and one that changed its place is still found.
        for (const auto& d : LwSpider::defaultSpider().getDeviceList()) {
            if (d->getPeerId() == mSelectedPeerId) peer = d;
        }
        if (peer) sendToLanPeer(peer);
        else showAlert(kDeviceGoneMessage);
    } else {
        std::shared_ptr<cloud::CkSupLiveUserPeer> entry;
        for (const auto& e : mpeerList) {
            // Entries without a user peer have no id to compare and are passed over.
            if (e->mSupUserPeer && e->mSupUserPeer->mPeerId == mSelectedPeerId) entry = e;
        }
        if (entry) sendThroughRelay(entry);
        else showAlert(kDeviceGoneMessage);
    }
    // Cleared when the device has gone as well, so the user can pick another one.
    mAnimationRuning = 0;
}

void TransferSendListDevViewPlugController::sendLocalFile(size_t index) {
    if (index >= devicesArray.size()) return;
    sendToLanPeer(devicesArray[index]);
}

void TransferSendListDevViewPlugController::sendToLanPeer(const std::shared_ptr<LwProxyDevice>& peer) {
    auto conversation = TransferDevInteractionViewController::initWithDevice(peer);
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(conversation, false);
    // The conversation opens even without a request; there is then nothing to hand over.
    if (mfilesDict) conversation->sendFileWithDictionary(mfilesDict);
}

void TransferSendListDevViewPlugController::sendLocalboxFile(size_t index) {
    if (index >= mpeerList.size()) return;
    sendThroughRelay(mpeerList[index]);
}

void TransferSendListDevViewPlugController::sendThroughRelay(const std::shared_ptr<cloud::CkSupLiveUserPeer>& entry) {
    if (!entry || !entry->mSupUserPeer || !CKSystem::isLoged()) return;
    // Takes the local files alone: of three local and two box files, three go through the relay.
    const std::vector<std::string> paths = mfilesDict ? mfilesDict->localFileList : std::vector<std::string>{};
    if (!paths.empty()) {
        // The queued entries that come back are what announceAfterUpload waits on, so this order
        // is fixed. Both belong to the shared relay and not to this screen, so the announcements
        // still go out after it is closed.
        auto uploads = TransferRelay::shared().uploadFile(paths, TransferRelay::kRelayFolder);
        TransferRelay::shared().announceAfterUpload(uploads, entry->mSupUserPeer);
    }
    // A separate request leaves mfilesDict unchanged. The paths travel as localBoxList here, while
    // the LAN road passes them as localFileList.
    auto relayRequest = std::make_shared<SendFilesDictionary>();
    relayRequest->localBoxList = paths;
    // A conversation is opened for a LAN device, so one is filled in from the cloud record.
    // Product id 28 is also what the slide-in panel sets for its relay road.
    auto peer = LwPeer::create();
    peer->mDeviceName = entry->mSupUserPeer->mDeviceName;
    peer->mPeerId = entry->mSupUserPeer->mPeerId;
    peer->mProductType = 28;
    auto conversation = TransferDevInteractionViewController::initWithDevice(peer);
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(conversation, false);
    conversation->sendFileWithDictionary(relayRequest);
}

void TransferSendListDevViewPlugController::onMenuBtnClick() {
    // The letter flies in this controller's view and reports back to it, so leaving has to wait
    // until it has landed.
    if (mAnimationRuning) return;
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

void TransferSendListDevViewPlugController::showAlert(const std::string& message) {
    auto alert = KVAlertView::initWithTitle("提示", message, selfPtr(), std::nullopt, std::nullopt);
    alert->show();
    // Nothing but this delayed call closes the button-less alert from here; the weak pointer lets
    // it pass if the alert has gone within the 1.5 s.
    std::weak_ptr<KVAlertView> weak = alert;
    core::RunLoop::main().postDelayed(1.5, this, [weak] {
        if (auto a = weak.lock()) a->hidden();
    });
}
