#pragma once
// The places where the transfer screens open screens of other parts of the application that
// are built elsewhere: the photo picker for sending and the local file explorer. A hook left
// empty means the screen is not there: the caller then does nothing (no push).
// Filled in at start-up by the application's registries (or by tests). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class LwDevice;
namespace cloud {
class CkSupLiveUserPeer;
}
namespace ui {
class View;
class ViewController;
}  // namespace ui

struct TransferHooks {
    // The photo picker for sending (page type 1 LAN, 2 relay with the cloud device entry).
    std::function<std::shared_ptr<ui::ViewController>(std::shared_ptr<LwDevice> device, int32_t pageType,
                                                      std::shared_ptr<cloud::CkSupLiveUserPeer> cloudPeer)>
        makeSelectPhotoToSend;
    // The local file explorer; bottomHeight is what a bar below it takes from its lists
    // (0 when it is pushed full height).
    std::function<std::shared_ptr<ui::ViewController>(double bottomHeight)> makeLocalFileExplorer;

    static TransferHooks& shared() {
        static TransferHooks hooks;
        return hooks;
    }
};
