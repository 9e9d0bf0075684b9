#pragma once
// TransferAlertView: the card of one incoming LAN offer: a letter over a dimmed screen saying who
// offers how many files, with the sender's avatar on a stamp and its kind. It gives the engine
// exactly one answer: accept (the accept button) or refuse (the close button, a tap or upward
// swipe on the background, the card pulled up by more than 100 points, or nothing for 15.0 s
// after show()). A refused card flies away; an accepted one goes at once.
//
// Ownership: once shown, the card is kept among the open cards (openCards()) until it leaves the
// screen, so the creator may let go of it; its timer holds it only weakly. It holds the device
// and the pending decision; the delegate is weak. Several cards may be up at once; each answers
// its own session. A card that ends unanswered refuses. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/FoldAnimManager.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/View.h"

class LwDevice;
class LwShakeFile;
class ILwServerMonitorSession;
class TransferAlertView;
namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class TransferAlertViewDelegate {
public:
    virtual ~TransferAlertViewDelegate() = default;
    // 0 accepted, 1 refused (by the user or the time-out).
    virtual void transferAlertDidSelectButtonIndex(TransferAlertView& alert, int32_t index,
                                                   const std::shared_ptr<LwDevice>& device) {}
};

class TransferAlertView : public ui::View, public FoldAnimationDelegate {
public:
    static constexpr double kTimeout = 15.0;
    static constexpr double kRestY = 146.5;
    static constexpr double kPullToRefuse = 100;
    static constexpr double kNameRoom = 236;

    static std::shared_ptr<TransferAlertView> initWithFileList(const std::vector<std::shared_ptr<LwShakeFile>>& files,
                                                               const std::shared_ptr<LwDevice>& device,
                                                               const std::shared_ptr<ILwServerMonitorSession>& connection);
    explicit TransferAlertView(ui::Rect frame) : ui::View(frame) {}
    ~TransferAlertView() override;
    std::string className() const override { return "TransferAlertView"; }

    void setDelegate(const std::weak_ptr<TransferAlertViewDelegate>& d) { delegate = d; }
    void show();
    void okBtnAction();
    void cancelBtnAction();
    void timeoutCheck();
    void cancelAnimation();
    void sendViewAnimDidStop(FoldAnimManager& manager) override;
    void contentViewReturnBack();
    void doAnimation(ui::Rect frame);
    void backgroundAction();

    // The cards shown and not yet gone, earliest first.
    static std::vector<std::shared_ptr<TransferAlertView>> openCards();
    // Refuses every open card's offer and takes the cards off the screen at once.
    static void closeAll();

    // The kind of a product id: its label text and picture.
    static std::string kindText(int32_t productType);
    static std::string kindPicture(int32_t productType);

    std::shared_ptr<ui::Button> okBtn;
    std::shared_ptr<ui::Button> cancelBtn;
    std::shared_ptr<LwDevice> mDevice;
    ui::ViewPtr contentView;
    std::shared_ptr<FoldAnimManager> mFoldAnimManager;
    std::shared_ptr<ILwServerMonitorSession> connection;
    std::weak_ptr<TransferAlertViewDelegate> delegate;
    bool isClosed = false;
    bool moveBegin = false;
    ui::Point beginPoint;
    bool isFlying = false;

    std::shared_ptr<ui::Label> mNameLabel, mKindLabel, mCountLabel;
    std::shared_ptr<ui::ImageView> mAvatarView, mKindView;

private:
    void build(size_t fileCount);
    void cardTouchesBegan(const std::vector<ui::Touch>& touches);
    void cardTouchesMoved(const std::vector<ui::Touch>& touches);
    void cardTouchesEnded(const std::vector<ui::Touch>& touches);
    void cancelTimeout();
    void leaveScreen();
    std::shared_ptr<core::Timer> mTimeout;
};
