#pragma once
// UnKnownFileConsumer: the viewer of a file no other viewer takes: 0.5 s after its page is built
// it offers the file to other applications (the open-in menu), downloading a cloud file into the
// local cloud cache first when it is not there yet (with a retry after a failure). Main thread.
#include <cstdint>
#include <memory>

#include "app/base/KVAlertView.h"
#include "app/model/FileConsumer.h"
#include "cloud/protocol/task/ICkDownloadListenner.h"

namespace ui {
class ProgressView;
}

class UnKnownFileConsumer : public FileConsumer, public cloud::ICkDownloadListenner, public KVAlertViewDelegate {
public:
    static std::shared_ptr<UnKnownFileConsumer> initWithLocalPath(const std::string& path);
    static std::shared_ptr<UnKnownFileConsumer> initWithDownloadUrl(const std::string& url, const std::string& cloudPath);
    ~UnKnownFileConsumer() override;
    std::string className() const override { return "UnKnownFileConsumer"; }

    void viewDidLoad() override;
    void launchUnKnownFile();
    bool openWithOtherApp();
    void startDownload();
    void cancelAndExit();
    void hintToDownloadFile();
    void onExitBtnClicked() override { cancelAndExit(); }
    void onDownloadCompleted(uint32_t taskId, int32_t errCode) override;
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;

    std::shared_ptr<ui::DocumentInteractionController> _docInteractionController;
    bool _canUpdateDownloadInfo = false;
    int32_t _downTaskId = 0;
    std::shared_ptr<ui::ProgressView> _progressView;

private:
    void getDownloadInfo();
    std::shared_ptr<UnKnownFileConsumer> selfPtr() {
        return std::static_pointer_cast<UnKnownFileConsumer>(shared_from_this());
    }
};
