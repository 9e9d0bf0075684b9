#pragma once
// TabelViewSectionHeaderView: the header of one photo-grid section: a white card with the
// section's caption and an arrow. A tap folds or unfolds the section through the delegate (and
// turns the arrow); without a delegate nothing changes. The dotted separator under the card is
// hidden until the grid shows it. Delegate held weakly. Main thread only.
#include <cstdint>
#include <memory>

#include "platform/ui/View.h"

class DottedLine;
namespace ui {
class ImageView;
class Label;
}  // namespace ui

class TabelViewSectionHeaderViewDelegate {
public:
    virtual ~TabelViewSectionHeaderViewDelegate() = default;
    virtual void TabelViewSectionHeaderViewClick(int32_t section, bool retractSection) = 0;
};

class TabelViewSectionHeaderView : public ui::View {
public:
    static constexpr double kFoldedAngle = 4.71;

    static std::shared_ptr<TabelViewSectionHeaderView> init() { return ui::make<TabelViewSectionHeaderView>(); }
    explicit TabelViewSectionHeaderView(ui::Rect frame = ui::Rect()) : ui::View(frame) {}
    std::string className() const override { return "TabelViewSectionHeaderView"; }

    void makeUI();
    void HeaderViewInSectionClickTap();

    std::shared_ptr<ui::Label> mLabel;
    std::shared_ptr<ui::ImageView> mImageView;
    int32_t mSection = 0;
    std::weak_ptr<TabelViewSectionHeaderViewDelegate> mDelegate;
    bool isTableViewNeedRetractSection = false;
    std::shared_ptr<DottedLine> mSeparateLine;
};
