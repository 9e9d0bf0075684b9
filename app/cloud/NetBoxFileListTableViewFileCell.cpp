/*
 * Fills the base row's content area with a picture, a name and a size label, and finds the picture
 * for the current file. downloadThumbImage shows a cached thumbnail if it can be read; otherwise
 * it shows a type icon and starts a load with this row as listener. onThumbCompleted later swaps
 * in the loaded picture. makeUI must come first, and mFile must be set before the download.
 */
#include "app/cloud/NetBoxFileListTableViewFileCell.h"

#include <any>

#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/task/CkThumbManager.h"
#include "common/KVFileUtility.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void NetBoxFileListTableViewFileCell::makeUI() {
    // The base call creates mFileView, which the views below are added to.
    NetBoxFileListTableViewCell::makeUI();
    mNameLabel = ui::Label::create(ui::Rect(87, 11, 217, 25));
    mNameLabel->setBackgroundColor(ui::Color::clear());
    mNameLabel->setFont(ui::Font::system(14));
    mNameLabel->setLineBreakMode(ui::LineBreak::TruncateMiddle);
    mFileView->addSubview(mNameLabel);
    mFilesizeLabel = ui::Label::create(ui::Rect(87, 30, 217, 25));
    mFilesizeLabel->setBackgroundColor(ui::Color::clear());
    mFilesizeLabel->setFont(ui::Font::system(12));
    mFileView->addSubview(mFilesizeLabel);
    mImageView = ui::ImageView::create(ui::Rect(3, 3, 80, 60));
    mImageView->setBackgroundColor(ui::Color::clear());
    mImageView->setUserInteractionEnabled(false);
    mFileView->addSubview(mImageView);
}

void NetBoxFileListTableViewFileCell::setState(bool editing, bool selected) {
    NetBoxFileListTableViewCell::setState(editing, selected);
    // Frames are relative to the content area, so the name ends at its right edge in both layouts:
    // 87 + 217 = 304 and 87 + 179 = 266.
    if (mNameLabel) mNameLabel->setFrame(editing ? ui::Rect(87, 11, 179, 25) : ui::Rect(87, 11, 217, 25));
}

// The first matching test wins, so the order matters for a name that more than one test accepts.
std::string NetBoxFileListTableViewFileCell::getImageName() const {
    const std::string name = mFile ? mFile->mFileName : std::string();
    if (KVFileUtility::isImageFile(name)) return "icon_picture.png";
    if (KVFileUtility::isVedioFile(name)) return "icon_video.png";
    if (KVFileUtility::isAudioFile(name)) return "icon_music.png";
    if (KVFileUtility::isDocumentFile(name)) return "icon_document.png";
    if (KVFileUtility::isArchiveFile(name)) return "icon_rar.png";
    return "icon_unknow.png";
}

void NetBoxFileListTableViewFileCell::downloadThumbImage() {
    mImageView->setImageNamed(getImageName());
    if (mFile && !mFile->mThumbUrl.empty()) {
        auto files = cloud::CkFileManager::manager();
        if (files->isThumbFileExist(mFile->mThumbUrl, kThumbType)) {
            if (auto path = files->getThumbFilePath(mFile->mThumbUrl, kThumbType)) {
                // A cached file that cannot be decoded falls through to a new load.
                if (auto picture = gfx::Picture::fromFile(*path)) {
                    mImageView->setImage(picture);
                    return;
                }
            }
        }
        auto me = std::static_pointer_cast<NetBoxFileListTableViewFileCell>(shared_from_this());
        // The address travels as user data in a std::string, the exact type onThumbCompleted casts
        // to; another type would make every answer be ignored.
        mToken = cloud::CkThumbManager::defaultManager()->loadIcon(mFile->mThumbUrl, kThumbType,
                                                                   std::string(mFile->mThumbUrl), me);
    }
    mImageView->setImageNamed(getImageName());
}

void NetBoxFileListTableViewFileCell::onThumbCompleted(const std::shared_ptr<cloud::CkToken>& token, int32_t errCode) {
    if (errCode == 0 && token && mFile) {
        const auto* asked = std::any_cast<std::string>(&token->getUserData());
        // If the row asked for A and now shows B, A's answer fails this comparison and the picture
        // stays as it is.
        if (asked && *asked == mFile->mThumbUrl && !token->getPath().empty()) {
            if (auto picture = gfx::Picture::fromFile(token->getPath())) mImageView->setImage(picture);
        }
    }
    mToken.reset();
}

// Repeated calls reuse one badge, and adding it again brings it in front of the picture. It ends
// at 82.5 by 62, inside the picture's lower right corner at 83 by 63. Its image is not set here.
void NetBoxFileListTableViewFileCell::addIconView() {
    if (mIconView) mIconView->removeFromSuperview();
    else mIconView = ui::ImageView::create(ui::Rect(60, 50, 22.5, 12));
    mIconView->setBackgroundColor(ui::Color::clear());
    mIconView->setUserInteractionEnabled(false);
    mFileView->addSubview(mIconView);
}
