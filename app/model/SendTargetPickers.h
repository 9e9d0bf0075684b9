#pragma once
// The send target pickers as the screens outside the transfer screens use them: the device list
// panel that a screen keeps beside its content (the timeline, the net box) and the picker that a
// screen pushes with the files it chose. The transfer screens build both and define the makers
// below, so that a screen that sends needs none of their headers. Main thread only.
#include <cstdint>
#include <memory>

#include "app/model/SendFilesDictionary.h"
#include "platform/ui/ViewController.h"

namespace ui {
class NavigationController;
}

// The host of a device list panel.
class TransferSendDevListViewPlugDelegate {
public:
    virtual ~TransferSendDevListViewPlugDelegate() = default;
    // The panel asks its host to slide it shut.
    virtual void TransferSendDevListViewPlugPop() {}
};

// The device list panel: its host adds the view just off its right edge and slides it in, and
// says when it starts and stops showing, so that the panel refreshes its devices only meanwhile.
class SendTargetPanel : public ui::ViewController {
public:
    virtual void OutsideviewWillAppear() = 0;
    virtual void OutsideviewWillDisappear() = 0;

    std::weak_ptr<TransferSendDevListViewPlugDelegate> delegate;
    // What a tap on a device sends: local paths (type 0) or cloud-file records.
    SendFileInfo toSendFileList;
};

namespace SendTargetPickers {

// A new device list panel.
std::shared_ptr<SendTargetPanel> makeDevicePanel();
// Pushes the send target picker on nav and hands it the request; fileType is what
// SendFileInfo::mFileType says of the files. Answers the picker.
std::shared_ptr<ui::ViewController> pushPicker(const std::shared_ptr<ui::NavigationController>& nav,
                                               const SendFilesDictionaryPtr& request, int32_t fileType = 0);

}  // namespace SendTargetPickers
