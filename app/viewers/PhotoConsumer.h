#pragma once
// PhotoConsumer: the picture viewer. A full-screen slideshow over a list of pictures (local
// paths, one cloud link, cloud entries or timeline records) in the paging album, with the title
// "k/n", a bottom bar with send and delete, a tap that hides and shows both bars, and landscape
// at 480 x 320. Cloud pictures are fetched into the local cloud cache when the user comes to
// them, one at a time, with a spinner and a percentage polled every 0.3 s.
//
// Deleting removes only a file inside the application's own files (Documents/Kalverno); a file
// elsewhere, or one that cannot be removed, stays and the user is told. A picture that does not
// decode is never deleted: its page shows a placeholder.
//
// The timeline's photo viewers derive from it and use the hooks marked for subclasses.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/base/KVNotifications.h"
#include "app/model/FileConsumer.h"
#include "app/viewers/imageshow/KQImageAlbum.h"
#include "cloud/protocol/task/ICkDownloadListenner.h"

namespace ui {
class ActivityIndicatorView;
class ImageView;
}  // namespace ui

class PhotoConsumer : public FileConsumer,
                      public KQImageAlbumDelegate,
                      public cloud::ICkDownloadListenner,
                      public KVAlertViewDelegate {
public:
    static std::shared_ptr<PhotoConsumer> initWithPathList(const std::vector<std::string>& paths,
                                                           const std::string& currentPath);
    static std::shared_ptr<PhotoConsumer> initWithFileList(const std::vector<std::shared_ptr<cloud::CkFile>>& list,
                                                           const std::shared_ptr<cloud::CkFile>& current);
    static std::shared_ptr<PhotoConsumer> initWithFileList(const std::vector<std::shared_ptr<cloud::FileRecord>>& list,
                                                           const std::shared_ptr<cloud::FileRecord>& current);
    static std::shared_ptr<PhotoConsumer> initWithDownloadUrl(const std::string& url, const std::string& cloudPath);
    ~PhotoConsumer() override;
    std::string className() const override { return "PhotoConsumer"; }

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration) override;
    void fileConsumerWillExit() override;

    // ---- the pager's delegate ----
    int32_t imageTotalCount() override { return imageCount; }
    std::optional<std::string> imageLocalPathAtIndex(int32_t index) override;
    void tapImageAlbum(KQImageAlbum& album) override;
    void imageWillSlide(KQImageAlbum& album, const std::optional<std::string>& path, int32_t index) override;
    void imageDidSlide(KQImageAlbum& album, const std::optional<std::string>& path, int32_t index) override;

    // ---- cloud download listener ----
    void onDownloadCompleted(uint32_t taskId, int32_t errCode) override;

    // ---- user actions ----
    void sentBtnClick();
    void deleteBtnClick();
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;

    // ---- for subclasses (and used within) ----
    virtual void launchPhotoFile();
    void loadImageAlbum();
    void beginDownloadWait();
    void stopDownloadWait();
    void updateAlbumImageAtIndex(int32_t index);
    void stopDownloadTask();
    std::vector<std::string> getLocalPathList();
    bool deleteFileAtIndex(int32_t index);
    bool downloadFileAtIndex(int32_t index, bool canRepeat);
    void didDeleteCurrentFile();
    virtual void rotateOrientationVeritically();
    virtual void rotateOrientationHorizontally();
    // Lays the page out for an interface orientation (1 to 4).
    void layoutForOrientation(int orientation);

    std::shared_ptr<KQImageAlbum> mImageAlbum;
    std::shared_ptr<ui::ImageView> mBottomView;
    std::shared_ptr<ConsumerFileInfo> mConsumerFileInfo;
    int32_t imageCount = 0;
    int32_t currentIndex = 0;
    std::shared_ptr<ui::ActivityIndicatorView> _activity;
    int32_t _downloadIndex = -1;
    int32_t _downTaskId = -1;
    int32_t _loadedIndex = -1;
    std::shared_ptr<ui::Label> _progressLabel;
    bool _canUpdateDownloadInfo = false;
    std::shared_ptr<ui::Button> _transferBtn;
    std::shared_ptr<ui::Button> _delBtn;
    bool _shouldRefreshTimeLine = false;

    static constexpr int32_t kNotLoggedInTag = 1023;
    static constexpr int32_t kMissingTag = 100;
    static constexpr int32_t kDownloadFailedTag = 101;
    static constexpr int32_t kDeleteTag = 102;
    static constexpr double kProgressPollSeconds = 0.3;
    static constexpr double kRefreshAfterDownloadSeconds = 0.1;

    // Whether a delete asked for by the user may touch this path: only files of the
    // application's own folder are ever removed.
    static bool isDeletablePath(const std::string& path);

protected:
    std::shared_ptr<PhotoConsumer> selfPtr() { return std::static_pointer_cast<PhotoConsumer>(shared_from_this()); }
    bool isLocalList() const { return !mConsumerFileInfo || mConsumerFileInfo->fileType == 0; }
    int32_t listLength() const { return mConsumerFileInfo ? int32_t(mConsumerFileInfo->totalCount()) : 0; }
    // The total in the title ("n/total"): the number of pictures by default.
    virtual int64_t titleTotal() const { return imageCount; }

private:
    void getDownloadInfo();
    void updateAlbumImageAfterDownload();
    void showTitleFor(int32_t index);
    static void showAlert(const std::optional<std::string>& title, const std::optional<std::string>& message,
                          const std::weak_ptr<KVAlertViewDelegate>& delegate, const std::optional<std::string>& cancel,
                          const std::optional<std::string>& confirm, int32_t tag);
    int mLaidOutOrientation = 0;
    ui::Size mLaidOutSize;
};
