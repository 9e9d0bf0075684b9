#pragma once
// UploadHintView: a one-time hint laid over the top screen, with a "不再提示" box. Whether it is
// still to be shown is kept per user under "k_<user id>_upload_should_hint" (YES: show it). Closing
// it with the box ticked stores NO, so that user does not see it again; closed unticked it comes
// back next time. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {
class Button;
class ImageView;
}  // namespace ui

class UploadHintView : public ui::View {
public:
    static constexpr const char* kAnimationName = "UploadHintView";

    UploadHintView() : ui::View(ui::Rect(0, 0, 320, 460)) {}
    static std::shared_ptr<UploadHintView> init();
    std::string className() const override { return "UploadHintView"; }

    // The user-defaults key of the logged-in user.
    static std::string settingKey();
    void judgeWhetherToShowDlg();
    void showDlg();
    void onNeverHintAgain();
    void cancel();
    void disappearDlg();

    std::shared_ptr<ui::ImageView> mHintImgView;
    std::shared_ptr<ui::Button> mBtnNoHint;

private:
    void loadHintView();
};
