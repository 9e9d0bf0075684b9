/*
 * Lays out one web favourite as a card and hands its address to the system on a tap. resetUI
 * creates the views on its first call and only clears them on later ones. launchWithBatchRecord
 * resizes and fills those views without null checks, so resetUI has to run first. The record it
 * keeps in mBatchRecord is what onTap reads back, with schemeOf telling web addresses from others.
 */
#include "app/timeline/WebFavoCell.h"

#include <cctype>

#include "app/base/KVAlertView.h"
#include "cloud/protocol/CkFileManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

std::shared_ptr<ui::Label> makeLine(ui::Rect frame, ui::Color colour) {
    auto label = ui::Label::create(frame);
    label->setBackgroundColor(ui::Color::clear());
    label->setTextAlignment(gfx::TextAlignment::Left);
    label->setFont(gfx::Font::system(14));
    label->setTextColor(colour);
    return label;
}

// The scheme of an address, lower-cased ("" when it has none).
std::string schemeOf(const std::string& address) {
    const auto colon = address.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = address.substr(0, colon);
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    }
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "host:port/..." has digits after the colon: no scheme then.
    if (colon + 1 < address.size() && std::isdigit(static_cast<unsigned char>(address[colon + 1]))) return {};
    return scheme;
}

}  // namespace

void WebFavoCell::resetUI() {
    mThumbHeight = -1;
    if (mBackgroudView) {
        clearTextCard();
        if (mUrlLabel) mUrlLabel->setText("");
        mFileImageView->setContentMode(ui::ContentMode::AspectFill);
        mFileImageView->setImage(placeholderPicture(false));
        return;
    }
    mBackgroudView = ui::ImageView::create(ui::Rect(13, 12, 294, 204));
    // The insets are computed from the picture's own width, so they need the loaded picture;
    // without it the card simply has no background image.
    if (auto bg = gfx::Picture::named("fp_single_image_bg.png")) {
        const auto size = bg->size();
        mBackgroudView->setImage(resizableImage(bg, {30, size.width / 2, 30, size.width / 2}));
    }
    mBackgroudView->setUserInteractionEnabled(true);
    addSwipes(mBackgroudView);
    contentView()->addSubview(mBackgroudView);
    buildAvatarFrame(mBackgroudView, ui::Rect(-3, -12, 53, 54), ui::Rect(12, -19, 15, 25));
    mContentLabel = makeLine(ui::Rect(6, 194, 282, 25), ui::Color::rgb255(88, 87, 87));
    mBackgroudView->addSubview(mContentLabel);
    mUrlLabel = makeLine(ui::Rect(6, 219, 282, 25), ui::Color::rgb255(158, 157, 157));
    mBackgroudView->addSubview(mUrlLabel);
    mFileImageView = ui::ImageView::create(ui::Rect(10, 0, 274, 187));
    mFileImageView->setClipsToBounds(true);
    mFileImageView->setContentMode(ui::ContentMode::AspectFill);
    mFileImageView->setImage(placeholderPicture(true));
    mBackgroudView->addSubview(mFileImageView);
    addTap();
    // The header ends where the card begins, -8 + 8 = 0, and the footer starts at the card's
    // bottom edge, so both lie outside the card's own frame.
    mHeader = ui::ImageView::create(ui::Rect(0, -8, 294, 8));
    mHeader->setImageNamed("fp_single_image_up.png");
    mBackgroudView->addSubview(mHeader);
    mFooter = ui::ImageView::create(ui::Rect(0, mBackgroudView->frame().size.height, 294, 19));
    mFooter->setImageNamed("fp_single_image_down.png");
    mBackgroudView->addSubview(mFooter);
    mSelectedTagView = ui::ImageView::create(ui::Rect(0, 0, 55, 55));
    // The middle of the 274 by 187 picture, in the picture's coordinates because the tag becomes
    // its subview: 274 / 2 = 137 and 187 / 2 = 93.5.
    mSelectedTagView->setCenter(ui::Point{137, 93.5});
    mFileImageView->addSubview(mSelectedTagView);
}

void WebFavoCell::launchWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) {
    forgetPendingWork();
    mBatchRecord = record;
    mSpiderRecord.reset();
    // The card's height goes from the 204 of resetUI to 234. This has to come before the footer is
    // placed, since the footer reads its y from the card's frame.
    mBackgroudView->setFrame(ui::Rect(13, 12, 294, 234));
    mFileImageView->setFrame(ui::Rect(10, 0, 274, 187));
    mContentLabel->setFrame(ui::Rect(10, 187, 274, 25));
    mUrlLabel->setFrame(ui::Rect(10, 212, 274, 25));
    mFooter->setFrame(ui::Rect(0, mBackgroudView->frame().size.height, 294, 19));
    mSelectedTagView->setCenter(ui::Point{137, 93.5});
    // Web favourites cannot be selected.
    mSelectedTagView->setHidden(true);
    auto web = std::dynamic_pointer_cast<cloud::WebfavoBatchRecord>(record);
    // With a record of another class the card keeps what resetUI left in it, and the same cast in
    // onTap fails too, so a tap opens nothing.
    if (!web) return;
    if (!web->mThumbUrl.empty()) requestCloudThumbnail(web->mThumbUrl);
    loadCloudAvatar();
    mContentLabel->setText(web->mTitle);
    mUrlLabel->setText(web->mUrl);
}

void WebFavoCell::onTap() {
    // Runs before the checks, so it also happens in edit mode and for an address that is refused
    // further down.
    postTapNotification();
    if (mIsEditMode) return;
    auto web = std::dynamic_pointer_cast<cloud::WebfavoBatchRecord>(mBatchRecord);
    if (!web) return;
    // Only web addresses are opened: an address without a scheme is taken as http, any scheme
    // other than http and https is refused.
    std::string address = web->mUrl;
    std::string scheme = schemeOf(address);
    if (scheme.empty() && !address.empty()) {
        address = "http://" + address;
        scheme = "http";
    }
    if ((scheme != "http" && scheme != "https") || !ui::Application::shared().canOpenURL(address)) {
        KVAlertView::initWithTitle(std::nullopt, "网址无效!", {}, "确定", std::nullopt)->show();
        return;
    }
    ui::Application::shared().openURL(address);
}
