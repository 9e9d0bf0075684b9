/*
 * Asks for a folder name and creates that folder under mFilePath through CkFeedBox. commit() sends
 * the request and makeDirRet handles the answer: success tells the delegate and closes the screen,
 * failure leaves it open. mRequestId is -1 while nothing is pending, and exit() uses it to cancel
 * a request left behind.
 */
#include "app/cloud/NetBoxMakeDirViewController.h"

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/cloud/MakeDirDelegate.h"
#include "cloud/protocol/CkFeedBox.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"

void NetBoxMakeDirViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    mRequestId = -1;
    mFolderNameSize = 0;
    setTitleLayerTitle("新建文件夹");
    auto me = std::static_pointer_cast<NetBoxMakeDirViewController>(shared_from_this());
    const double h = titleLayerViewSize.height;
    auto back = ui::Button::create(ui::Rect(6, (h - 37) / 2, 50, 37));
    back->setBackgroundImageNamed("setting_back_normal.png", ui::Normal);
    back->setBackgroundImageNamed("setting_back_hover.png", ui::Highlighted);
    back->titleLabel()->setFont(ui::Font::system(14));
    back->addTarget(me, &NetBoxMakeDirViewController::exit, ui::TouchUpInside);
    titleLayerView->addSubview(back);
    mCommitBtn = ui::Button::create(ui::Rect(276, (h - 38) / 2, 38, 38));
    mCommitBtn->setBackgroundImageNamed("save_normal.png", ui::Normal);
    mCommitBtn->setBackgroundImageNamed("save_hover.png", ui::Highlighted);
    mCommitBtn->titleLabel()->setFont(ui::Font::system(14));
    // Stays off until folderNameDidChange sees a name with a visible character.
    mCommitBtn->setEnabled(false);
    mCommitBtn->addTarget(me, &NetBoxMakeDirViewController::commit, ui::TouchUpInside);
    titleLayerView->addSubview(mCommitBtn);

    auto caption = ui::Label::create(ui::Rect(16, 10, 288, 30));
    caption->setText("文件夹名称(限制" + std::to_string(kNameLimit) + "字)");
    caption->setFont(ui::Font::system(14));
    caption->setTextColor(ui::Color::rgba(0, 0, 0, 0.5));
    caption->setBackgroundColor(ui::Color::clear());
    contentLayerView->addSubview(caption);
    mFolderNameField = ui::TextField::create(ui::Rect(16, 40, 288, 34));
    mFolderNameField->contentVerticalAlignment = 1;
    mFolderNameField->setBackgroundColor(ui::Color::rgba(0.2, 0.5, 0.8, 0.3));
    mFolderNameField->font = ui::Font::system(14);
    mFolderNameField->addTarget(me, &NetBoxMakeDirViewController::folderNameDidChange, ui::EditingChanged);
    contentLayerView->addSubview(mFolderNameField);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->cancelsTouchesInView = false;
    tap->addTarget(me, &NetBoxMakeDirViewController::backgroundTap);
    contentLayerView->addGestureRecognizer(tap);
}

void NetBoxMakeDirViewController::viewDidUnload() {
    TwoLayerViewController::viewDidUnload();
    mFolderNameField.reset();
}

void NetBoxMakeDirViewController::folderNameDidChange() {
    const std::string name = mFolderNameField->text();
    // The length is counted in UTF-16 units, not bytes: "新建" is 6 bytes in UTF-8 but counts as 2,
    // and an emoji outside the basic plane also counts as 2.
    const auto n = static_cast<int32_t>(ui::utf16Length(name));
    // The alert appears only while the name grows. One unit over the limit warns, a second warns
    // again, and deleting back to one over is silent. The text itself is not cut.
    if (n > kNameLimit && n > mFolderNameSize)
        KVAlertView::initWithTitle("", "文件名字数超过" + std::to_string(kNameLimit), {}, "确定", std::nullopt)->show();
    mFolderNameSize = n;
    // For a name made only of blanks the search gives npos, so such a name does not enable the
    // button.
    const auto first = name.find_first_not_of(" \t\r\n");
    if (n > 0 && first != std::string::npos) mCommitBtn->setEnabled(true);
}

void NetBoxMakeDirViewController::commit() {
    const std::string name = mFolderNameField ? mFolderNameField->text() : std::string();
    // Without a parent path or with a request still loading nothing is sent. The button is
    // disabled below, and makeDirRet enables it again.
    if (name.empty() || !mFilePath || isLoading) return;
    showActivity();
    mCommitBtn->setEnabled(false);
    makeDir(name);
}

void NetBoxMakeDirViewController::makeDir(const std::string& name) {
    std::string path = *mFilePath;
    // Exactly one slash is added where it is lacking: "/a" and "b" give "/a/b", "/a/" gives the
    // same, and an empty parent gives "/b".
    if (path.empty() || path.back() != '/') path += "/";
    path += name;
    mRequestId = cloud::CkFeedBox::instance().makeDir(
        CKSystem::getUserId().value_or(""), path, {},
        std::static_pointer_cast<NetBoxMakeDirViewController>(shared_from_this()));
}

void NetBoxMakeDirViewController::makeDirRet(const std::optional<std::string>&, int32_t retCode, const std::any&,
                                             int32_t) {
    if (mCommitBtn) mCommitBtn->setEnabled(true);
    // Reset before exit(), which would otherwise cancel a request that has already been answered.
    mRequestId = -1;
    hideActivity();
    if (retCode != 0) {
        KVAlertView::initWithTitle("", "新建文件夹失败", {}, "确定", std::nullopt)->show();
        return;
    }
    // The delegate must be told first, because exit() drops it. After a failure neither happens,
    // and the typed name stays for another try.
    if (auto d = mDelegate.lock()) d->MakeDirSucceedCallBack();
    exit();
}

// Serves both the back button and a successful answer. The delegate is dropped first, so an answer
// arriving after the user has left no longer reaches it.
void NetBoxMakeDirViewController::exit() {
    mDelegate.reset();
    if (mRequestId >= 0) cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(mRequestId));
    mRequestId = -1;
    if (isLoading) hideActivity();
    auto nav = KQUIManager::mainNavigationController();
    // Pops only while this screen is on top, so a late call cannot remove another screen.
    if (nav && nav->topViewController().get() == this) KQUIManager::popToBottom(0.4);
}

void NetBoxMakeDirViewController::backgroundTap() {
    if (mFolderNameField) mFolderNameField->resignFirstResponder();
}
