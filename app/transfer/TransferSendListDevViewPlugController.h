#pragma once
// TransferSendListDevViewPlugController: the send target picker. A screen that chose files
// pushes it and hands it the send request (startPushView). It shows the file count on a back
// strip and the device table; a tap on a device plays the letter over the screen and, once it
// has flown, sends: to a LAN peer by opening the conversation and handing it the whole request,
// or to an own device off the network through the cloud relay (uploads into "/.transport/",
// announced to that device once each upload has finished, and a conversation with a relay peer
// of product id 28 that records the relayed files).
//
// The chosen device is captured by its id when it is tapped and found again by that id when the
// letter lands; if it has gone, nothing is sent and the user is told. While a letter runs, taps
// and the back strip do nothing. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/model/SendFilesDictionary.h"
#include "app/model/SendLetterAnimationsViewController.h"
#include "app/transfer/TransferDeviceTable.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Label;
}

class TransferSendListDevViewPlugController : public ui::ViewController,
                                              public TransferDeviceTable,
                                              public KVAlertViewDelegate,
                                              public SendLetterAnimationsDelegate {
public:
    static constexpr const char* kRelayNotice = "当前网络下无法链接您的设备，将通过服务器中转";
    static constexpr const char* kDeviceGoneMessage = "设备已离开当前网络，文件未发送";

    TransferSendListDevViewPlugController() : TransferDeviceTable(275, 245) {}
    static std::shared_ptr<TransferSendListDevViewPlugController> init();
    ~TransferSendListDevViewPlugController() override;
    std::string className() const override { return "TransferSendListDevViewPlugController"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void startPushView(const SendFilesDictionaryPtr& request);
    int32_t calcFilesCount() const;
    void didSelectRow(ui::TableView& tv, ui::IndexPath path) override;
    int beginAnimation(size_t index, int road);
    void sendAnimationsDidStop() override;
    void foldAnimationsDidStop() override {}
    void sendLocalFile(size_t index);
    void sendLocalboxFile(size_t index);
    void onMenuBtnClick();
    void showAlert(const std::string& message);
    void DeviceeSearchFailViewRunTimer() { startTimer(1.5); }
    void stfpbtnPress() {}

    // Queues each path for upload into the cloud folder under one batch id: 0 when something
    // was queued, -1 otherwise.
    static int uploadFile(const std::vector<std::string>& paths, const std::string& folder);

    SendFileInfo toSendFileList;
    SendFilesDictionaryPtr mfilesDict;
    std::shared_ptr<ui::Label> filesCountLable;
    // The letter of the current send (a new one for every send), kept while it flies.
    std::shared_ptr<SendLetterAnimationsViewController> mletter;
    size_t mSelectedIndex = 0;
    int mSelectedSection = 0;
    int32_t mAnimationRuning = 0;
    // The chosen device, by id, as it was when tapped.
    std::string mSelectedPeerId;

protected:
    std::shared_ptr<cloud::ICkSameUserPipeListener> pipeListener() override;

private:
    std::shared_ptr<TransferSendListDevViewPlugController> selfPtr() {
        return std::static_pointer_cast<TransferSendListDevViewPlugController>(shared_from_this());
    }
    void sendToLanPeer(const std::shared_ptr<LwProxyDevice>& peer);
    void sendThroughRelay(const std::shared_ptr<cloud::CkSupLiveUserPeer>& entry);
};
