/*
 * Creates the two device choosers and hands them back as their general base types, so the concrete
 * controllers are named only here.
 */
#include "app/model/SendTargetPickers.h"

#include "app/transfer/TransferSendDevListViewPlugController.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "platform/ui/NavigationController.h"

namespace SendTargetPickers {

std::shared_ptr<SendTargetPanel> makeDevicePanel() { return TransferSendDevListViewPlugController::init(); }

std::shared_ptr<ui::ViewController> pushPicker(const std::shared_ptr<ui::NavigationController>& nav,
                                               const SendFilesDictionaryPtr& request, int32_t fileType) {
    if (!nav) return nullptr;
    auto picker = TransferSendListDevViewPlugController::init();
    picker->toSendFileList.mFileType = fileType;
    // A null request leaves the picker's file list as init made it; the push and startPushView
    // still happen, the latter receiving the null.
    if (request) picker->toSendFileList.mSendFileList = request->localFileList;
    nav->pushViewController(picker, true);
    picker->startPushView(request);
    return picker;
}

}  // namespace SendTargetPickers
