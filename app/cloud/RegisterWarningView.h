#pragma once
// RegisterWarningView: the warning bubble the registration screen shows beside a text field.
// The owner sets the anchor (the bubble's top-right corner in the superview) before showWarning;
// the bubble then grows leftwards to fit its text. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class RegisterWarningView : public ui::View {
public:
    explicit RegisterWarningView(ui::Rect frame = ui::Rect());
    static std::shared_ptr<RegisterWarningView> init() { return initWithFrame(ui::Rect()); }
    static std::shared_ptr<RegisterWarningView> initWithFrame(ui::Rect frame);
    std::string className() const override { return "RegisterWarningView"; }

    void makeUI();
    void showWarning(const std::string& text);
    void hideWarning();
    ui::Point getMAligningPoint() const { return mAligningPoint; }
    void setMAligningPoint(ui::Point p) { mAligningPoint = p; }

    ui::Point mAligningPoint;
    std::shared_ptr<ui::Label> mWarningLabel;
    std::shared_ptr<ui::ImageView> mLeftView;
    std::shared_ptr<ui::ImageView> mRightView;
    std::shared_ptr<ui::ImageView> mBackgroundLeftView;
    std::shared_ptr<ui::ImageView> mBackgroundRightView;
    std::shared_ptr<ui::ImageView> mBackgroundMiddleView;
};
