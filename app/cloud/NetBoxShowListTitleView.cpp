/*
 * Shows the user's name and two usage bars, for storage space and for traffic, and hides itself
 * when tapped. makeUI builds the parts once and subscribes to the quota and login notifications;
 * each of these, like makeUI itself, ends in updateVantrelInfo, which reads the current figures
 * from CkFeedBox. makeUI needs the view to be owned by a shared_ptr already.
 */
#include "app/cloud/NetBoxShowListTitleView.h"

#include "app/base/CKSystem.h"
#include "app/base/ImageUtility.h"
#include "cloud/protocol/CkFeedBox.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/GestureRecognizer.h"

namespace {

constexpr const char* kQuotaUpdated = "VANTREL_DATAINFO_UPDATED_NOTIFICATION";

std::shared_ptr<ui::Label> whiteLabel(ui::Rect frame) {
    auto l = ui::Label::create(frame);
    l->setBackgroundColor(ui::Color::clear());
    l->setTextColor(ui::Color::whiteColor());
    l->setFont(ui::Font::system(14));
    return l;
}

// Without a name the view stays empty; the two bars use this and get their picture later.
// Interaction is off so that taps reach the recognizer on the whole view.
std::shared_ptr<ui::ImageView> picture(ui::Rect frame, const char* name) {
    auto v = ui::ImageView::create(frame);
    if (name) v->setImageNamed(name);
    v->setBackgroundColor(ui::Color::clear());
    v->setUserInteractionEnabled(false);
    return v;
}

// Turns a centre into an origin: 224 by 20 around (160, 98) starts at (48, 88).
ui::Rect centred(double w, double h, double cx, double cy) { return ui::Rect(cx - w / 2, cy - h / 2, w, h); }

// The B is added here, so a size that cannot be formatted leaves just the B.
std::string figures(const char* what, uint64_t used, uint64_t total) {
    return std::string(what) + " " + CKSystem::formattedFileSize(used).value_or("") + "B / " +
           CKSystem::formattedFileSize(total).value_or("") + "B";
}

}  // namespace

NetBoxShowListTitleView::~NetBoxShowListTitleView() { core::NotificationCenter::defaultCenter().removeObserver(this); }

void NetBoxShowListTitleView::makeUI() {
    setBackgroundColor(ui::Color::clear());
    addSubview(picture(ui::Rect(23, 37, 274, 183), "titleview_bg.png"));
    mTitleLabel = ui::Label::create(ui::Rect(48, 48, 224, 30));
    mTitleLabel->setBackgroundColor(ui::Color::clear());
    mTitleLabel->setTextColor(ui::Color::whiteColor());
    mTitleLabel->setText(CKSystem::getUserId().value_or("") + "的网盘");
    addSubview(mTitleLabel);
    mSpaceLabel = whiteLabel(centred(224, 20, 160, 98));
    addSubview(mSpaceLabel);
    addSubview(picture(centred(223, 20, 160, 124), "titleview_progress_bg.png"));
    // Not added as a subview yet: updateVantrelInfo does that once a total is known, so no bar
    // shows before.
    mSpaceProgressView = picture(ui::Rect(), nullptr);
    mFlowLabel = whiteLabel(centred(224, 20, 160, 160));
    addSubview(mFlowLabel);
    addSubview(picture(centred(223, 20, 160, 187), "titleview_progress_bg.png"));
    mFlowProgressView = picture(ui::Rect(), nullptr);

    // Weak, because the recognizer belongs to this view and the notification centre outlives it.
    std::weak_ptr<NetBoxShowListTitleView> weak = std::static_pointer_cast<NetBoxShowListTitleView>(shared_from_this());
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addAction([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->clickTap();
    });
    addGestureRecognizer(tap);
    auto& nc = core::NotificationCenter::defaultCenter();
    for (const char* name : {kQuotaUpdated, kLoginSucceedMessage, kSessionExpireReloginSucceedMessage}) {
        nc.addObserver(name, [weak](const core::Notification&) {
            if (auto self = weak.lock()) self->updateVantrelInfo();
        }, this);
    }
    updateVantrelInfo();
}

void NetBoxShowListTitleView::updateVantrelInfo() {
    if (mTitleLabel) mTitleLabel->setText(CKSystem::getUserId().value_or("") + "的网盘");
    // Two points at each edge keep their shape while the middle stretches to the bar's width.
    auto bar = ImageUtility::ResizableImage(gfx::Picture::named("titleview_progress.png"), gfx::EdgeInsets{2, 2, 2, 2});
    auto& box = cloud::CkFeedBox::instance();
    struct Figure {
        std::shared_ptr<ui::Label> label;
        std::shared_ptr<ui::ImageView> bar;
        const char* what;
        uint64_t used, total;
        double y;
    };
    const Figure figures_[] = {
        {mSpaceLabel, mSpaceProgressView, "网盘空间", box.getUsedSpace(), box.getAllSpace(), 115.5},
        {mFlowLabel, mFlowProgressView, "网盘流量", box.getUsedBandwidth(), box.getAllBandwidth(), 178.5},
    };
    for (auto& f : figures_) {
        // A total of 0 would divide by zero; the row keeps whatever it showed before.
        if (!f.label || !f.bar || f.total == 0) continue;
        f.label->setText(figures(f.what, f.used, f.total));
        // Converted before dividing, since integer division would give 0 for any partly used
        // quota. 512 of 1024 gives 0.5 * 220 = 110. A full bar runs from x 50 to 270, inside a
        // background from 48.5 to 271.5.
        const float width = static_cast<float>(f.used) / static_cast<float>(f.total) * 220.0f;
        f.bar->setFrame(ui::Rect(50, f.y, width, 19));
        f.bar->setImage(bar);
        addSubview(f.bar);
    }
}

// Hidden before the delegate is told, so it finds the view already out of sight. If the delegate
// is gone, the view still hides.
void NetBoxShowListTitleView::clickTap() {
    setHidden(true);
    if (auto d = mDelegate.lock()) d->titleViewDidHidden();
}
