/*
 * Opens a file by choosing a viewer for its type, and gives a viewer its dark page, title bar and
 * way out. The factory functions run the type tests in turn and call the matching maker from the
 * shared viewerMakers() table, answering nullptr when the type or the maker is missing. Once the
 * page loads, viewDidLoad builds the bar, settles the title and then calls launchFile. The back
 * button, viewDidDisappear and hasLeft leave through leaveOnce, whose flag lets
 * fileConsumerWillExit run one time only.
 */
#include "app/model/FileConsumer.h"

#include <algorithm>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/model/CkFile.h"
#include "cloud/protocol/model/FileRecord.h"
#include "common/KVFileUtility.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

// ---- ConsumerFileInfo ----

const ConsumerFileEntry* ConsumerFileInfo::entry(long index) const {
    // The sign is tested before the cast, since -1 as size_t would be a huge index. The pointer
    // answered points into dataList and is good only until that list changes.
    if (index < 0 || size_t(index) >= dataList.size()) return nullptr;
    return &dataList[size_t(index)];
}

// fileType picks which alternative to look for, and get_if answers null when the entry holds
// another one, so a list whose kind and entries disagree gives nullopt rather than an exception.
// Kind 0 entries are already local and have no URL.
std::optional<std::string> ConsumerFileInfo::getDownloadUrlAtIndex(long index) const {
    const auto* e = entry(index);
    if (!e) return std::nullopt;
    if (fileType == 1) {
        if (auto* d = std::get_if<std::shared_ptr<DownloadInfo>>(e); d && *d) return (*d)->mDownloadUrl;
    } else if (fileType == 2) {
        if (auto* f = std::get_if<std::shared_ptr<cloud::CkFile>>(e); f && *f) return (*f)->mDownloadUrl;
    } else if (fileType == 4) {
        if (auto* r = std::get_if<std::shared_ptr<cloud::FileRecord>>(e); r && *r) return (*r)->mURL;
    }
    return std::nullopt;
}

std::optional<std::string> ConsumerFileInfo::getCloudPathAtIndex(long index) const {
    const auto* e = entry(index);
    if (!e) return std::nullopt;
    if (fileType == 1) {
        if (auto* d = std::get_if<std::shared_ptr<DownloadInfo>>(e); d && *d) return (*d)->mCloudPath;
    } else if (fileType == 2) {
        // The two parts are joined with nothing between, so mPath has to bring its own trailing
        // slash: "/photos/" and "a.jpg" give "/photos/a.jpg".
        if (auto* f = std::get_if<std::shared_ptr<cloud::CkFile>>(e); f && *f) return (*f)->mPath + (*f)->mFileName;
    } else if (fileType == 4) {
        if (auto* r = std::get_if<std::shared_ptr<cloud::FileRecord>>(e); r && *r) return (*r)->mPath;
    }
    return std::nullopt;
}

std::optional<std::string> ConsumerFileInfo::getLocalPathAtIndex(long index) const {
    const auto* e = entry(index);
    if (!e) return std::nullopt;
    if (fileType == 0) {
        if (auto* p = std::get_if<std::string>(e)) return *p;
        return std::nullopt;
    }
    if (fileType == 1 || fileType == 2 || fileType == 4) {
        auto cloudPath = getCloudPathAtIndex(index);
        if (!cloudPath) return std::nullopt;
        return cloud::CkFileManager::manager()->getUserFilePath(CKSystem::getUserId().value_or(""), *cloudPath);
    }
    return std::nullopt;
}

// ---- the factory ----

FileConsumer::ViewerMakers& FileConsumer::viewerMakers() {
    // Built on the first call, so a viewer can register from a static initializer in another
    // source file without depending on initialization order.
    static ViewerMakers makers;
    return makers;
}

bool FileConsumer::isSupportedImageFormats(const std::optional<std::string>& path) {
    if (!path) return false;
    const int t = KVFileUtility::detectFileType(*path);
    return t == 1 || t == 2 || (t >= 4 && t <= 7);
}

bool FileConsumer::isSupportedVideoFormats(const std::optional<std::string>& path) {
    if (!path) return false;
    const int t = KVFileUtility::detectFileType(*path);
    return t == 9 || t == 10 || t == 34 || t == 42;
}

bool FileConsumer::isSupportedAudioFormats(const std::optional<std::string>& path) {
    if (!path) return false;
    const int t = KVFileUtility::detectFileType(*path);
    // Type 10 also counts as video. The factories ask for video first, so a type 10 file goes to
    // the video maker, and to no viewer when that maker is empty, even if a music maker exists.
    return t == 10 || t == 12 || t == 15 || t == 19 || (t >= 54 && t <= 57);
}

FileConsumerPtr FileConsumer::fileConsumerWithFileItem(const std::shared_ptr<cloud::CkFile>& item,
                                                       const std::vector<std::shared_ptr<cloud::CkFile>>& itemList) {
    if (!item) return nullptr;
    auto& m = viewerMakers();
    const std::string cloudPath = item->mPath + item->mFileName;
    if (isSupportedVideoFormats(item->mFileName))
        return m.videoWithDownloadUrl ? m.videoWithDownloadUrl(item->mDownloadUrl, cloudPath) : nullptr;
    if (isSupportedImageFormats(item->mFileName))
        return m.photoWithFileList ? m.photoWithFileList(itemList, item) : nullptr;
    if (isSupportedAudioFormats(item->mFileName))
        return m.musicWithDownloadUrl ? m.musicWithDownloadUrl(item->mDownloadUrl, cloudPath) : nullptr;
    return nullptr;
}

FileConsumerPtr FileConsumer::fileConsumerWithFileName(const std::string&, const std::string& localPath,
                                                       const std::vector<std::string>& pathList) {
    if (localPath.empty()) return nullptr;
    auto& m = viewerMakers();
    if (isSupportedVideoFormats(localPath)) return m.videoWithLocalPath ? m.videoWithLocalPath(localPath) : nullptr;
    if (isSupportedImageFormats(localPath)) {
        if (!m.photoWithPathList) return nullptr;
        // An empty list becomes a list of the one file, so that the current file is in the list
        // the viewer gets.
        return m.photoWithPathList(pathList.empty() ? std::vector<std::string>{localPath} : pathList, localPath);
    }
    if (isSupportedAudioFormats(localPath)) return m.musicWithLocalPath ? m.musicWithLocalPath(localPath) : nullptr;
    return nullptr;
}

FileConsumerPtr FileConsumer::fileConsumerWithCloudPath(const std::string& cloudPath, const std::string& downloadUrl) {
    // Without a URL there is nothing to fetch, so no viewer is made even when the type is known.
    // The type is judged from cloudPath, not from the URL.
    if (downloadUrl.empty()) return nullptr;
    auto& m = viewerMakers();
    if (isSupportedImageFormats(cloudPath))
        return m.photoWithDownloadUrl ? m.photoWithDownloadUrl(downloadUrl, cloudPath) : nullptr;
    if (isSupportedVideoFormats(cloudPath))
        return m.videoWithDownloadUrl ? m.videoWithDownloadUrl(downloadUrl, cloudPath) : nullptr;
    if (isSupportedAudioFormats(cloudPath))
        return m.musicWithDownloadUrl ? m.musicWithDownloadUrl(downloadUrl, cloudPath) : nullptr;
    return nullptr;
}

std::shared_ptr<ui::DocumentInteractionController> FileConsumer::offerToOtherApplications(const std::string& path) {
    if (path.empty()) return nullptr;
    auto controller = ui::DocumentInteractionController::interactionControllerWithURL(path);
    auto window = KQUIManager::applicationWindow();
    // False means that no menu came up, and the sheet takes its place. The controller is returned
    // in both cases, so a non-null result does not tell the caller that a menu is showing.
    if (!controller->presentOpenInMenuFromRect({0, 0, 0, 0}, window.get(), true)) {
        auto sheet = ui::ActionSheet::create(kNoApplicationTitle, {}, "确定");
        sheet->showInView(window.get());
    }
    return controller;
}

// ---- the page ----

void FileConsumer::loadView() {
    auto v = ui::View::create({0, 0, 320, 460});
    v->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    v->setAutoresizesSubviews(true);
    v->setBackgroundColor(ui::Color::rgb255(36, 36, 36));
    v->setOpaque(true);
    setView(v);
}

void FileConsumer::viewDidLoad() {
    m_titleView = ui::View::create({0, -1, 320, 44});
    m_titleView->setClipsToBounds(true);
    m_titleView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    auto background = ui::ImageView::create(m_titleView->bounds());
    background->setImageNamed("layer_title.png");
    background->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_titleView->addSubview(background);

    m_titleLabel = ui::Label::create({(320 - 175) / 2.0, (44 - 24) / 2.0, 175, 24});
    m_titleLabel->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                      ui::FlexibleBottomMargin | ui::FlexibleWidth);
    m_titleLabel->setFont(ui::Font::system(20));
    m_titleLabel->setTextColor(ui::Color::black());
    m_titleLabel->setTextAlignment(ui::TextAlignment::Center);
    m_titleLabel->setBackgroundColor(ui::Color::clear());
    m_titleLabel->setLineBreakMode(ui::LineBreak::TruncateMiddle);
    m_titleView->addSubview(m_titleLabel);

    m_backbtn = ui::Button::create({6, (44 - 37) / 2.0, 50, 37});
    m_backbtn->setAutoresizingMask(ui::FlexibleRightMargin | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    m_backbtn->setImageNamed("setting_back_normal.png", ui::Normal);
    m_backbtn->setImageNamed("setting_back_hover.png", ui::Highlighted);
    // shared_from_this needs the viewer to be owned by a shared_ptr already, so this cannot move
    // into a constructor.
    auto self = std::static_pointer_cast<FileConsumer>(shared_from_this());
    m_backbtn->addTarget(self, &FileConsumer::onExitBtnClicked, ui::TouchUpInside);
    m_titleView->addSubview(m_backbtn);
    view()->addSubview(m_titleView);

    // The first name that is not empty wins: with no m_fileName, the local path "/a/b.mp4" gives
    // the title "b.mp4". A title set before the page loads is replaced here.
    std::string t = m_fileName;
    if (t.empty()) t = core::files::lastPathComponent(m_fileLocalPath);
    if (t.empty()) t = core::files::lastPathComponent(m_fileCloudPath);
    if (t.empty()) t = "File";
    setTitle(t);
    // Comes last, so that launchFile finds the bar built and may still set another title.
    launchFile();
}

void FileConsumer::leaveOnce() {
    if (mHasLeft) return;
    // Set before the hook runs, so a hook that comes back through hasLeft does not run a second
    // time.
    mHasLeft = true;
    fileConsumerWillExit();
}

bool FileConsumer::isOnStack() const {
    auto nav = navigationController();
    // Having no navigation controller counts as being off the stack, so asking hasLeft before the
    // viewer is pushed marks it as left for good.
    if (!nav) return false;
    const auto& stack = nav->viewControllers();
    return std::find(stack.begin(), stack.end(), shared_from_this()) != stack.end();
}

void FileConsumer::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    if (!isOnStack()) leaveOnce();
}

bool FileConsumer::hasLeft() {
    if (!mHasLeft && !isOnStack()) leaveOnce();
    return mHasLeft;
}

void FileConsumer::onExitBtnClicked() {
    // Leaving comes before the pop, so the viewer's work ends while the page is still up, and the
    // viewDidDisappear that follows finds mHasLeft set.
    leaveOnce();
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

void FileConsumer::setTitle(const std::string& title) {
    ui::ViewController::setTitle(title);
    if (m_titleLabel) m_titleLabel->setText(title);
}
