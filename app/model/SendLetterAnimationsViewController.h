#pragma once
// SendLetterAnimationsViewController: the letter a sending screen plays before its files go: the
// screen is photographed and folded into a letter whose front shows a stamp (the target's
// picture), the target's name and kind and the number of files; the letter turns over, shrinks
// and flies to the top right corner. The sending screen hears foldAnimationsDidStop about 0.8 s
// after starAnimation and sendAnimationsDidStop about 2.8 s after it, once each.
//
// A letter without kind text, without files or without a view does not start and reports
// nothing; the sender must not wait for it. Not a screen: a plain object the sender keeps while
// it runs (a new one per send); the sender and the folded view are not held. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/model/FoldAnimManager.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class SendLetterAnimationsDelegate {
public:
    virtual ~SendLetterAnimationsDelegate() = default;
    virtual void foldAnimationsDidStop() {}
    virtual void sendAnimationsDidStop() {}
};

class SendLetterAnimationsViewController : public FoldAnimationDelegate,
                                           public std::enable_shared_from_this<SendLetterAnimationsViewController> {
public:
    static constexpr double kKindMaxWidth = 74;
    static constexpr double kLineWidth = 174;

    static std::shared_ptr<SendLetterAnimationsViewController> initWithIconPath(
        const std::optional<std::string>& iconPath, const std::string& devName, const std::optional<std::string>& devType,
        int32_t fileCount, const ui::ViewPtr& contentView);
    void updateAnimationInfoWithIconPath(const std::optional<std::string>& iconPath, const std::string& devName,
                                         const std::optional<std::string>& devType, int32_t fileCount,
                                         const ui::ViewPtr& contentView);
    void makeUI();
    void starAnimation();
    // 0 when the letter is filled and the fold prepared, -1 when it cannot start.
    int32_t updateAnimationView();
    void foldViewAnimDidStop(FoldAnimManager& manager) override;
    void sendViewAnimDidStop(FoldAnimManager& manager) override;
    void setMDelegate(const std::weak_ptr<SendLetterAnimationsDelegate>& d) { mDelegate = d; }

    std::shared_ptr<FoldAnimManager> mLetterAnimation;
    std::weak_ptr<ui::View> mAnimationContentView;
    std::optional<std::string> mIconPath;
    std::string mDeviceName;
    std::optional<std::string> mDeviceType;
    int32_t mFileCount = 0;
    std::shared_ptr<ui::ImageView> mIconView;
    std::shared_ptr<ui::Label> mDeviceNameLabel, mDeviceTypeLabel, mFileCountLabel;
    std::weak_ptr<SendLetterAnimationsDelegate> mDelegate;
};
