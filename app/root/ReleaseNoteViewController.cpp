/*
 * Builds the about page from fixed frames: logo, product line, site, group number and forum. The
 * addresses and the number come from Settings with built-in defaults and are read again at each
 * use, so nothing is stored here. A link is made of layers, a blue label, thin underlines and an
 * untitled button, and it is the button that takes the tap and opens the address.
 */
#include "app/root/ReleaseNoteViewController.h"

#include "app/base/KQUIManager.h"
#include "app/root/SettingsCells.h"
#include "platform/foundation/DeviceFacts.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

// Cuts the scheme and nothing else: in an http address the mark is found at 4 and the text from 7
// on is kept, path included. Without a scheme the text comes back unchanged.
std::string hostOf(const std::string& url) {
    const size_t scheme = url.find("://");
    return scheme == std::string::npos ? url : url.substr(scheme + 3);
}

std::shared_ptr<ui::Label> label(ui::Rect frame, const std::string& text, ui::Color color) {
    auto l = ui::Label::create(frame);
    l->setFont(ui::Font::system(14));
    l->setTextColor(color);
    l->setBackgroundColor(ui::Color::clear());
    l->setTextAlignment(ui::TextAlignment::Left);
    l->setText(text);
    return l;
}

// Touches are off so that the line can't swallow a tap meant for the link.
ui::ViewPtr underline(ui::Rect frame) {
    auto v = ui::View::create(frame);
    v->setBackgroundColor(ui::Color::blue());
    v->setUserInteractionEnabled(false);
    return v;
}

}  // namespace

// The setting replaces the base alone; the path is appended to a stored value as well, so that
// value should have no trailing slash.
std::string ReleaseNoteViewController::siteUrl() {
    return core::Settings::instance().get("about.site", "http://www.quorel.example") + "/phone";
}

std::string ReleaseNoteViewController::forumUrl() {
    return core::Settings::instance().get("about.forum", "http://bbs.quorel.example") + "/thread.php?fid=242";
}

std::string ReleaseNoteViewController::groupNumber() { return core::Settings::instance().get("about.group", "10000001"); }

// No separator is added: the build version follows the name directly.
std::string ReleaseNoteViewController::productLine() { return "QuorelKalverno" + core::DeviceFacts::buildVersion(); }

void ReleaseNoteViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = std::static_pointer_cast<ReleaseNoteViewController>(shared_from_this());
    setTitleLayerTitle("关于");
    titleLayerTitleLabel->setTextColor(ui::Color::white(92.0 / 255, 1));
    titleLayerTitleLabel->setFont(ui::Font::system(16));

    auto back = ui::Button::create(ui::Rect(6, 4, 50, 37));
    back->setBackgroundImageNamed("setting_back_normal.png", ui::Normal);
    back->setBackgroundImageNamed("setting_back_hover.png", ui::Highlighted);
    back->addTarget(self, &ReleaseNoteViewController::backbtnPress, ui::TouchUpInside);
    titleLayerView->addSubview(back);

    auto logo = ui::ImageView::create(ui::Rect(90, 80, 140, 140));
    logo->setImageNamed("logo.png");
    contentLayerView->addSubview(logo);

    auto version = ui::Label::create(ui::Rect(80, 230, 160, 40));
    version->setFont(ui::Font::system(20));
    version->setTextColor(ui::Color::white(64.0 / 255, 1));
    version->setBackgroundColor(ui::Color::clear());
    version->setTextAlignment(ui::TextAlignment::Left);
    version->setText(productLine());
    contentLayerView->addSubview(version);

    auto split = ui::ImageView::create(ui::Rect(20, 270, 280, 3));
    split->setImageNamed("tr_middle_split.png");
    contentLayerView->addSubview(split);

    // Captions are 40 wide from x 40, so the values start at x 80; the rows are 30 points apart.
    const ui::Color caption = ui::Color::rgb255(87, 88, 88);
    contentLayerView->addSubview(label(ui::Rect(40, 280, 40, 30), "官网:", caption));
    contentLayerView->addSubview(label(ui::Rect(40, 310, 40, 30), "qq群:", caption));
    contentLayerView->addSubview(label(ui::Rect(40, 340, 40, 30), "论坛:", caption));

    contentLayerView->addSubview(label(ui::Rect(80, 280, 160, 30), hostOf(siteUrl()), ui::Color::blue()));
    // The length is fixed, not measured from the text, so a different about.site doesn't change
    // it.
    contentLayerView->addSubview(underline(ui::Rect(80, 303, 130, 1)));
    auto siteBtn = ui::Button::create(ui::Rect(100, 280, 160, 30));
    siteBtn->addTarget(self, &ReleaseNoteViewController::titleLabelbtnPress, ui::TouchUpInside);
    contentLayerView->addSubview(siteBtn);

    contentLayerView->addSubview(label(ui::Rect(80, 310, 160, 30), groupNumber(), ui::Color::black()));

    auto forum = label(ui::Rect(80, 340, 200, 50), forumUrl(), ui::Color::blue());
    // Zero lines means no limit: the address may wrap, and the two underlines below sit 18 points
    // apart for two lines of text.
    forum->setNumberOfLines(0);
    forum->setLineBreakMode(ui::LineBreak::WordWrap);
    contentLayerView->addSubview(forum);
    contentLayerView->addSubview(underline(ui::Rect(80, 363, 185, 1)));
    contentLayerView->addSubview(underline(ui::Rect(80, 381, 110, 1)));
    auto forumBtn = ui::Button::create(ui::Rect(100, 350, 200, 50));
    forumBtn->addTarget(self, &ReleaseNoteViewController::seviceForumbtnPress, ui::TouchUpInside);
    contentLayerView->addSubview(forumBtn);
}

void ReleaseNoteViewController::backbtnPress() {
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

// Passes the full address, with the scheme that the label leaves out.
void ReleaseNoteViewController::titleLabelbtnPress() { ui::Application::shared().openURL(siteUrl()); }

void ReleaseNoteViewController::seviceForumbtnPress() { ui::Application::shared().openURL(forumUrl()); }
