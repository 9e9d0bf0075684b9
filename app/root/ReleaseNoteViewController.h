#pragma once
// ReleaseNoteViewController: the about page: the logo, the product name with the build version,
// the maker's web site, user group and help forum; the site and forum lines open the browser.
// The maker's addresses and group number are settings:
//   "about.site"   the web site's address (default "http://www.quorel.example"), shown with "/phone"
//   "about.forum"  the forum's address (default "http://bbs.quorel.example"), with "/thread.php?fid=242"
//   "about.group"  the user group's number (default "10000001")
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "app/base/TwoLayerViewController.h"

class ReleaseNoteViewController : public TwoLayerViewController {
public:
    static std::shared_ptr<ReleaseNoteViewController> init() { return ui::makeController<ReleaseNoteViewController>(); }
    std::string className() const override { return "ReleaseNoteViewController"; }

    void viewDidLoad() override;
    void setContentFilePath(const std::string& path) { contentFilePath = path; }

    void backbtnPress();
    void titleLabelbtnPress();
    void seviceForumbtnPress();
    void helpVideoPlayBtnClick() {}

    static std::string siteUrl();
    static std::string forumUrl();
    static std::string groupNumber();
    // "QuorelKalverno" directly followed by the build version.
    static std::string productLine();

    // Set by the settings page; the page does not read it.
    std::optional<std::string> contentFilePath;
};
