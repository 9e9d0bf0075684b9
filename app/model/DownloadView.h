#pragma once
// DownloadView: the full-screen panel that downloads one cloud file before a screen opens it.
// It starts the download as soon as it is made, polls the task's progress every 0.3 s into its
// bar, and tells its delegate the local path of the finished file (status 1) or the failure
// (status 0, after the "下载失败" alert is answered). Cancel stops the download and tells nobody.
//
// The caller lays the panel over its own view and may let go of it: while the download runs the
// cloud client holds the panel as its listener; the panel takes itself off screen when done. The
// delegate is held weakly. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/base/KVAlertView.h"
#include "cloud/protocol/task/ICkDownloadListenner.h"
#include "platform/ui/View.h"

namespace ui {
class Button;
class DocumentInteractionController;
class ImageView;
class Label;
}  // namespace ui

class DownloadViewDelegate {
public:
    virtual ~DownloadViewDelegate() = default;
    // status 1: the file is at path; 0: the download failed (no path).
    virtual void DownloadCallBackWithStatus(int status, const std::optional<std::string>& path) = 0;
};

class DownloadView : public ui::View, public cloud::ICkDownloadListenner, public KVAlertViewDelegate {
public:
    static constexpr double kBarWidth = 259.5;
    static constexpr double kPollSeconds = 0.3;

    DownloadView(std::string url, std::string path);
    ~DownloadView() override;
    // Builds the panel and starts the download.
    static std::shared_ptr<DownloadView> initWithUrl(const std::string& url, const std::string& path);
    // The same panel for a file that comes down into one given local file (a shared file into
    // its row's place among the received files) rather than into the user's cloud mirror; it
    // needs no login. The caller has checked the address and the place.
    static std::shared_ptr<DownloadView> initWithUrlToLocalFile(const std::string& url, const std::string& localPath);
    std::string className() const override { return "DownloadView"; }

    void setMDelegate(const std::shared_ptr<DownloadViewDelegate>& d) { mDelegate = d; }
    void cancel();
    void setProgress(double fraction);
    void exit();
    void onDownloadCompleted(uint32_t taskId, int32_t errCode) override;
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;

    std::string mDownloadUrl;
    std::string mDownloadPath;
    // mDownloadPath is a local file, not a cloud path.
    bool mToLocalFile = false;
    int32_t mRequestId = 0;
    std::weak_ptr<DownloadViewDelegate> mDelegate;
    std::shared_ptr<ui::ImageView> mProgressView;
    std::shared_ptr<ui::Label> mLabel;
    std::shared_ptr<ui::DocumentInteractionController> mUIDocumentInteractionController;

private:
    void makeUI();
    void downloadFile();
    void getDownloadInfo();
    std::shared_ptr<DownloadView> selfPtr() { return std::static_pointer_cast<DownloadView>(shared_from_this()); }
};
