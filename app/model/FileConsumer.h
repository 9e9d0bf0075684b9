#pragma once
// FileConsumer: the base of every single-file viewer (a dark page with a title bar, a title and
// a back button, and the hooks launchFile / fileConsumerWillExit), and, as class functions, the
// factory every screen opens a file through: by file type it makes the picture, video or music
// viewer, or nothing (the caller then offers the file to other applications).
//
// The concrete viewers register their constructors in viewerMakers() (a kind without one makes
// no viewer, so such files fall back to the open-in menu). DownloadInfo and ConsumerFileInfo
// are the list adapter a viewer pages through. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/ViewController.h"

namespace cloud {
class CkFile;
class FileRecord;
}  // namespace cloud
namespace ui {
class Button;
class DocumentInteractionController;
class Label;
}  // namespace ui

class FileConsumer;
using FileConsumerPtr = std::shared_ptr<FileConsumer>;

class DownloadInfo {
public:
    DownloadInfo(std::string url, std::string cloudPath) : mDownloadUrl(std::move(url)), mCloudPath(std::move(cloudPath)) {}
    static std::shared_ptr<DownloadInfo> initWithDownloadUrl(const std::string& url, const std::string& cloudPath) {
        return std::make_shared<DownloadInfo>(url, cloudPath);
    }
    std::string mDownloadUrl;
    std::string mCloudPath;
};

// One entry of a viewer's list: a local path (kind 0), a DownloadInfo (1), a cloud file (2) or a
// timeline file record (4).
using ConsumerFileEntry = std::variant<std::string, std::shared_ptr<DownloadInfo>, std::shared_ptr<cloud::CkFile>,
                                       std::shared_ptr<cloud::FileRecord>>;

class ConsumerFileInfo {
public:
    ConsumerFileInfo(std::vector<ConsumerFileEntry> list, int32_t type) : dataList(std::move(list)), fileType(type) {}
    static std::shared_ptr<ConsumerFileInfo> initWithList(const std::vector<ConsumerFileEntry>& list, int32_t type) {
        return std::make_shared<ConsumerFileInfo>(list, type);
    }
    size_t totalCount() const { return dataList.size(); }
    std::optional<std::string> getDownloadUrlAtIndex(long index) const;
    std::optional<std::string> getCloudPathAtIndex(long index) const;
    // The path of the entry's file, also when it is not there (yet).
    std::optional<std::string> getLocalPathAtIndex(long index) const;

    std::vector<ConsumerFileEntry> dataList;
    int32_t fileType = 0;

private:
    const ConsumerFileEntry* entry(long index) const;
};

class FileConsumer : public ui::ViewController {
public:
    // The constructors of the concrete viewers (the picture, video and music viewers fill these
    // in when they exist; an empty one means "no viewer of that kind").
    struct ViewerMakers {
        std::function<FileConsumerPtr(const std::string& localPath)> videoWithLocalPath;
        std::function<FileConsumerPtr(const std::string& localPath)> musicWithLocalPath;
        std::function<FileConsumerPtr(const std::vector<std::string>& paths, const std::string& current)> photoWithPathList;
        std::function<FileConsumerPtr(const std::string& url, const std::string& cloudPath)> videoWithDownloadUrl;
        std::function<FileConsumerPtr(const std::string& url, const std::string& cloudPath)> musicWithDownloadUrl;
        std::function<FileConsumerPtr(const std::string& url, const std::string& cloudPath)> photoWithDownloadUrl;
        std::function<FileConsumerPtr(const std::vector<std::shared_ptr<cloud::CkFile>>& list,
                                      const std::shared_ptr<cloud::CkFile>& current)>
            photoWithFileList;
    };
    static ViewerMakers& viewerMakers();

    std::string className() const override { return "FileConsumer"; }

    static bool isSupportedImageFormats(const std::optional<std::string>& path);
    static bool isSupportedVideoFormats(const std::optional<std::string>& path);
    static bool isSupportedAudioFormats(const std::optional<std::string>& path);

    static FileConsumerPtr fileConsumerWithFileItem(const std::shared_ptr<cloud::CkFile>& item,
                                                    const std::vector<std::shared_ptr<cloud::CkFile>>& itemList);
    static FileConsumerPtr fileConsumerWithFileName(const std::string& fileName, const std::string& localPath,
                                                    const std::vector<std::string>& pathList);
    static FileConsumerPtr fileConsumerWithCloudPath(const std::string& cloudPath, const std::string& downloadUrl);

    // Offers a local file to other applications from the application window: the open-in menu,
    // or the sheet "没有程序可以打开此文件" when no application takes it. Answers the controller
    // (to be held while the menu is up), nullptr for an empty path.
    static std::shared_ptr<ui::DocumentInteractionController> offerToOtherApplications(const std::string& path);
    static constexpr const char* kNoApplicationTitle = "没有程序可以打开此文件";

    void loadView() override;
    void viewDidLoad() override;
    virtual void launchFile() {}
    virtual void fileConsumerWillExit() {}
    virtual void onExitBtnClicked();
    // A viewer taken off the stack by another road than its back button (a pop to the root at a
    // re-login, a pop past it) leaves all the same: fileConsumerWillExit runs once either way, so
    // nothing it started goes on off screen.
    void viewDidDisappear(bool animated) override;
    // Whether the viewer has left; one that finds itself off the stack leaves now. A viewer that
    // was covered when a pop took it along hears of it here, when its download answers.
    bool hasLeft();
    void setTitle(const std::string& title) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    std::string m_fileName;
    std::string m_fileLocalPath;
    std::string m_fileCloudPath;
    std::string m_fileUrl;
    std::shared_ptr<ui::Label> m_titleLabel;
    ui::ViewPtr m_titleView;
    std::shared_ptr<ui::Button> m_backbtn;

protected:
    // Runs fileConsumerWillExit unless the viewer has already left.
    void leaveOnce();
    bool isOnStack() const;

private:
    bool mHasLeft = false;
};
