#pragma once
// NotesViewController: the memo editor. The user writes a short text memo on a paper of one of
// five colours (the colour is only the look of the page, never sent) and posts it to the cloud
// timeline as a memo batch whose id is the cloud peer id and the local time ("yyyyMMddHHmmss").
// A memo may run at most four lines or so: text that would stand 100 points high or more is cut
// back from its end, with one "便签文本过长" alert.
//
// Posting needs a login: logged out, the editor asks ("请先登录再提交便签", tag 555), pushes the
// login screen on a confirm, and posts the memo by itself after that login succeeds (only the
// login it asked for). "便签已提交" is shown once the service has accepted the memo, and the
// timeline is told to reload ("TIMELINE_REFRESH_NOTIFICATION"); a refused post says so.
//
// The timeline's memo button creates a new editor (create()) and pushes it on the main
// navigation stack; the back button pops it. Portrait only. Main thread only.
#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/base/TwoLayerViewController.h"
#include "cloud/protocol/TimeLineListener.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextView.h"

namespace ui {
class Button;
class Control;
class Label;
}  // namespace ui

class NotesViewController;

// One colour mark of the column beside the memo: turned by 20 degrees while it is the chosen one.
class MarkImageView : public ui::ImageView {
public:
    static constexpr double kSelectedAngle = 0.34906584;
    static std::shared_ptr<MarkImageView> initWithImageFileName(const std::string& name, const ui::Rect& frame);
    explicit MarkImageView(ui::Rect frame) : ui::ImageView(frame) {}
    std::string className() const override { return "MarkImageView"; }
    void setSelected(bool selected);
    bool isSelected() const { return mSelected; }

private:
    bool mSelected = false;
};

// The touch area over the mark column: a touch or a drag picks the mark under the finger.
class TouchRespondView : public ui::View {
public:
    explicit TouchRespondView(ui::Rect frame) : ui::View(frame) {}
    std::string className() const override { return "TouchRespondView"; }
    void setDelegate(const std::shared_ptr<NotesViewController>& notes) { notesView = notes; }
    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void touchesMoved(const std::vector<ui::Touch>& touches) override;
    // The mark a point of the area selects, or -1.
    static int markAtPoint(ui::Point p);

    std::weak_ptr<NotesViewController> notesView;
};

class NotesViewController : public TwoLayerViewController,
                            public ui::TextViewDelegate,
                            public KVAlertViewDelegate {
public:
    static constexpr const char* kTitle = "添加便签";
    static constexpr const char* kPlaceholder = "请输入便签内容";
    static constexpr const char* kTooLongMessage = "便签文本过长";
    static constexpr const char* kLoginFirstMessage = "请先登录再提交便签";
    static constexpr const char* kPostedMessage = "便签已提交";
    static constexpr const char* kPostFailedMessage = "便签提交失败,请重试";
    static constexpr int32_t kLoginAlertTag = 555;
    static constexpr double kFontSize = 17.2;
    static constexpr double kMaxTextHeight = 100;
    static constexpr int kMarkCount = 5;

    NotesViewController() = default;
    ~NotesViewController() override;
    static std::shared_ptr<NotesViewController> create();
    // Lets the headless host open a new editor on the main navigation stack by the class name.
    static void registerScreenOpener();
    std::string className() const override { return "NotesViewController"; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    void setBackground(int mark);
    void loadMarkView();
    void initBackgroundView();
    bool resignTextView(ui::Control* sender);
    void saveNotes();
    void leaveNotesViewController();
    void onLoginSucceed(const core::Notification& note);
    void onLoginCancel(const core::Notification& note);

    // Text view.
    void textViewDidBeginEditing(ui::TextView& tv) override;
    void textViewDidChange(ui::TextView& tv) override;
    void textViewDidEndEditing(ui::TextView& tv) override;

    void commitRecordRet(const cloud::BatchRecordList& records, int32_t errCode, const std::any& userData,
                         int32_t taskId);
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;

    // The batch id of a memo posted now: the cloud peer id and the local time.
    static std::string newBatchId();
    // The mark whose paper shows (0 to 4).
    int currentMark() const { return mCurrentMark; }
    // How many times the text has been measured against the height limit (tests, benchmarks).
    int32_t measurementsForTesting() const { return mMeasurements; }

    std::shared_ptr<ui::Button> _saveBtn;
    std::shared_ptr<ui::TextView> _textView;
    std::shared_ptr<ui::Label> _countLabel;
    std::shared_ptr<ui::ImageView> _backgroundView;
    std::shared_ptr<ui::ImageView> _backgroundTextView;
    bool _alerting = false;
    std::shared_ptr<TouchRespondView> _markView;
    std::vector<std::shared_ptr<MarkImageView>> _markViewArray;

private:
    std::shared_ptr<NotesViewController> self() {
        return std::static_pointer_cast<NotesViewController>(shared_from_this());
    }
    double measuredHeight(const std::string& text) const;
    size_t fittingLength(const std::string& text) const;
    mutable int32_t mMeasurements = 0;
    int mCurrentMark = 4;
    // The editor asked for the login that is under way; its success posts the memo.
    bool mLoginAskedHere = false;
    std::shared_ptr<cloud::TimeLineListener> mListener;
};
