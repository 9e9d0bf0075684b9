/*
 * Connects the viewer classes to the parts that open files. The video, music and photo consumers
 * go into the maker table that FileConsumer owns, one lambda for each kind of source, and the net
 * box list gets one function that turns a file and its list into a screen. Once this has run,
 * those parts reach the viewers through stored functions.
 */
#include "app/root/FileViewers.h"

#include "app/cloud/NetBoxShowListViewController.h"
#include "app/model/FileConsumer.h"
#include "app/viewers/MusicConsumer.h"
#include "app/viewers/PhotoConsumer.h"
#include "app/viewers/VideoConsumer.h"

void installFileViewers() {
    // A reference, so the assignments below fill the shared table and not a copy.
    auto& m = FileConsumer::viewerMakers();
    m.videoWithLocalPath = [](const std::string& path) -> FileConsumerPtr { return VideoConsumer::initWithLocalPath(path); };
    m.videoWithDownloadUrl = [](const std::string& url, const std::string& cloudPath) -> FileConsumerPtr {
        return VideoConsumer::initWithDownloadUrl(url, cloudPath);
    };
    m.musicWithLocalPath = [](const std::string& path) -> FileConsumerPtr { return MusicConsumer::initWithLocalPath(path); };
    m.musicWithDownloadUrl = [](const std::string& url, const std::string& cloudPath) -> FileConsumerPtr {
        return MusicConsumer::initWithDownloadUrl(url, cloudPath);
    };
    m.photoWithPathList = [](const std::vector<std::string>& paths, const std::string& current) -> FileConsumerPtr {
        return PhotoConsumer::initWithPathList(paths, current);
    };
    m.photoWithDownloadUrl = [](const std::string& url, const std::string& cloudPath) -> FileConsumerPtr {
        return PhotoConsumer::initWithDownloadUrl(url, cloudPath);
    };
    m.photoWithFileList = [](const std::vector<std::shared_ptr<cloud::CkFile>>& list,
                             const std::shared_ptr<cloud::CkFile>& current) -> FileConsumerPtr {
        return PhotoConsumer::initWithFileList(list, current);
    };
    // The net box does not pick a viewer itself: the item and its neighbours go back to
    // FileConsumer.
    NetBoxShowListViewController::viewerFactory() =
        [](const NetBoxShowListViewController::CkFilePtr& item, const std::vector<NetBoxShowListViewController::CkFilePtr>& list) -> std::shared_ptr<ui::ViewController> {
        return FileConsumer::fileConsumerWithFileItem(item, list);
    };
}
