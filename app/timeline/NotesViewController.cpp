/*
 * Runs the memo editor from typing to posting. viewDidLoad stacks the paper, marks and text view;
 * touches on the mark column go through TouchRespondView to setBackground, which swaps the paper.
 * A text change is cut to the height limit by fittingLength and then sets the state of the save
 * button. saveNotes either posts or asks for a login, and that detour returns through the alert's
 * confirm button and onLoginSucceed, with mLoginAskedHere carrying the request across. The
 * service's answer comes back through MemoListener, which holds the editor weakly.
 */
#include "app/timeline/NotesViewController.h"

#include <chrono>
#include <ctime>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVNotifications.h"
#include "app/model/UploadInfo.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/tools/Util.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/TextLayout.h"
#include "platform/host/ScreenDirectory.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"

namespace {

// One colour choice: the mark's picture, its place in the content view and the paper it brings up.
// Both names lack ".png", which is added when the image is set.
struct Mark {
    const char* picture;
    ui::Rect frame;
    const char* paper;
};

// The index is the mark number shared by markAtPoint, setBackground and the view tags, so the
// order must stay in step with them. The paper name of entry 4 is not read from here: that paper
// has its own view, loaded in initBackgroundView.
const Mark kMarks[NotesViewController::kMarkCount] = {
    {"note_mark_green_normal", ui::Rect(10, 18, 43, 43), "note_green_background"},
    {"note_mark_red_normal", ui::Rect(10, 46, 43, 43), "note_red_background"},
    {"note_mark_yellow_normal", ui::Rect(10, 74, 43, 43), "note_yellow_background"},
    {"note_mark_blue_normal", ui::Rect(10, 102, 43, 43), "note_blue_background"},
    {"note_mark_text_normal", ui::Rect(10, 130, 43, 43), "note_text_background"},
};

// Shared by both paper views, so swapping one for the other does not move the page.
const ui::Rect kPaperFrame(63, 10, 247, 406);

// The start of a UTF-8 character at or before n (a run of continuation bytes longer than a
// character can hold is cut through, as the keyboard's delete does).
size_t characterStartAtOrBefore(const std::string& s, size_t n) {
    if (n >= s.size()) return s.size();
    // Bytes of the form 10xxxxxx continue a character. In a text of three-byte characters, n = 256
    // falls on the second byte of the one starting at 255, so the result is 255, or 85 whole
    // characters.
    for (int k = 0; k < 3 && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80; ++k) --n;
    return n;
}

// The start of the character after the one at n.
size_t nextCharacterStart(const std::string& s, size_t n) {
    if (n >= s.size()) return s.size();
    // Steps off the first byte before skipping continuation bytes, so the result is always past n
    // unless n is already at the end. A three-byte character at 255 gives 258.
    ++n;
    for (int k = 0; k < 3 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80; ++k) ++n;
    return n;
}

// The post's answer reaches the editor only while it exists.
class MemoListener : public cloud::TimeLineListener {
public:
    // The editor owns this listener through mListener, so a strong pointer back would keep both
    // alive for good.
    explicit MemoListener(std::weak_ptr<NotesViewController> editor) : mEditor(std::move(editor)) {}
    void commitRecordRet(const cloud::BatchRecordList& records, int32_t errCode, const std::any& userData,
                         int32_t taskId) override {
        if (auto e = mEditor.lock()) {
            e->commitRecordRet(records, errCode, userData, taskId);
        } else if (errCode == 0) {
            // The memo was kept even though its editor is gone: the timeline still shows it.
            core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
        }
    }

private:
    std::weak_ptr<NotesViewController> mEditor;
};

std::shared_ptr<ui::Button> makeButton(const ui::Rect& frame, const char* normal, const char* hover) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setFrame(frame);
    b->setBackgroundImageNamed(normal, ui::Normal);
    b->setBackgroundImageNamed(hover, ui::Highlighted);
    b->titleLabel()->setFont(ui::Font::system(14));
    return b;
}

}  // namespace

// ---- the marks ----

std::shared_ptr<MarkImageView> MarkImageView::initWithImageFileName(const std::string& name, const ui::Rect& frame) {
    auto v = ui::make<MarkImageView>(frame);
    v->setUserInteractionEnabled(true);
    v->setImageNamed(name + ".png");
    return v;
}

void MarkImageView::setSelected(bool selected) {
    mSelected = selected;
    setTransform(selected ? ui::AffineTransform::rotation(kSelectedAngle) : ui::AffineTransform::identity());
}

// The marks are 43 high but only 28 apart, so their frames overlap, and a point in an overlap goes
// to the lower mark, which is also drawn on top. For example (30, 50) lies in the frames of marks
// 0 and 1 and gives 1. The last mark has nothing over it and keeps its full height, 130 to 173.
int TouchRespondView::markAtPoint(ui::Point p) {
    if (p.x < 10 || p.x > 53) return -1;
    if (p.y >= 18 && p.y <= 46) return 0;
    if (p.y > 46 && p.y <= 74) return 1;
    if (p.y > 74 && p.y <= 102) return 2;
    if (p.y > 102 && p.y <= 130) return 3;
    if (p.y > 130 && p.y <= 173) return 4;
    return -1;
}

void TouchRespondView::touchesBegan(const std::vector<ui::Touch>& touches) {
    auto notes = notesView.lock();
    // A touch while the keyboard is open only closes it.
    if (notes && notes->resignTextView(nullptr)) return;
    touchesMoved(touches);
}

void TouchRespondView::touchesMoved(const std::vector<ui::Touch>& touches) {
    auto notes = notesView.lock();
    // An empty touch list has no front element, so it must be turned away before the next line.
    if (!notes || touches.empty()) return;
    const int mark = markAtPoint(touches.front().locationInView(this));
    if (mark >= 0) notes->setBackground(mark);
}

// ---- the editor ----

NotesViewController::~NotesViewController() { core::NotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<NotesViewController> NotesViewController::create() {
    return ui::makeController<NotesViewController>();
}

void NotesViewController::registerScreenOpener() {
    // The opener reports false when there is no main navigation stack to push on.
    host::registerScreen("NotesViewController", [] {
        auto nav = KQUIManager::mainNavigationController();
        if (!nav) return false;
        nav->pushViewController(create(), true);
        return true;
    });
}

void NotesViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    setTitleLayerTitle(kTitle);
    auto me = self();
    std::weak_ptr<NotesViewController> weak = me;
    mListener = std::make_shared<MemoListener>(weak);

    const double titleHeight = titleLayerViewSize.height;
    auto back = makeButton(ui::Rect(6, (titleHeight - 37) / 2, 50, 37), "setting_back_normal", "setting_back_hover");
    back->addTarget(me, &NotesViewController::leaveNotesViewController, ui::TouchUpInside);
    titleLayerView->addSubview(back);

    _saveBtn = makeButton(ui::Rect(276, (titleHeight - 38) / 2, 38, 38), "save_normal", "save_hover");
    _saveBtn->setBackgroundImageNamed("save_disable", ui::Disabled);
    // The view starts out holding the placeholder, which is not a memo; textViewDidChange enables
    // the button once there is text.
    _saveBtn->setEnabled(false);
    _saveBtn->addTarget(me, &NotesViewController::saveNotes, ui::TouchUpInside);
    titleLayerView->addSubview(_saveBtn);

    // A touch on empty space closes the keyboard.
    auto closer = ui::Button::buttonWithType(ui::ButtonType::Custom);
    closer->setFrame(contentLayerView->bounds());
    closer->setBackgroundColor(ui::Color::clear());
    closer->addAction([weak](ui::Control& sender) {
        if (auto s = weak.lock()) s->resignTextView(&sender);
    }, ui::TouchUpInside);
    // Added before the marks and the text view so that it lies beneath them and takes only the
    // touches they leave.
    contentLayerView->addSubview(closer);

    // Must come before loadMarkView, whose setBackground(4) uses the paper views created here.
    initBackgroundView();
    loadMarkView();

    _textView = ui::TextView::create(ui::Rect(63, 33, 247, 406));
    _textView->setText(kPlaceholder);
    _textView->textColor = ui::Color::rgba(0, 0, 0, 1);
    _textView->setBackgroundColor(ui::Color::clear());
    _textView->font = ui::Font::system(kFontSize);
    _textView->setTextDelegate(me);
    contentLayerView->addSubview(_textView);

    auto& center = core::NotificationCenter::defaultCenter();
    // Registrations are keyed by this object; dropping old ones first means a repeated viewDidLoad
    // does not handle one login twice. The destructor removes them by the same key.
    center.removeObserver(this);
    center.addObserver(kLoginSucceedMessage, [weak](const core::Notification& note) {
        if (auto s = weak.lock()) s->onLoginSucceed(note);
    }, this);
    center.addObserver(kLoginCancelMessage, [weak](const core::Notification& note) {
        if (auto s = weak.lock()) s->onLoginCancel(note);
    }, this);
    _alerting = false;
}

void NotesViewController::viewDidUnload() { TwoLayerViewController::viewDidUnload(); }

void NotesViewController::didReceiveMemoryWarning() { TwoLayerViewController::didReceiveMemoryWarning(); }

void NotesViewController::initBackgroundView() {
    _backgroundView = ui::ImageView::create(kPaperFrame);
    _backgroundTextView = ui::ImageView::create(kPaperFrame);
    _backgroundTextView->setImageNamed("note_text_background.png");
}

void NotesViewController::loadMarkView() {
    _markViewArray.clear();
    for (int i = 0; i < kMarkCount; ++i) {
        auto mark = MarkImageView::initWithImageFileName(kMarks[i].picture, kMarks[i].frame);
        mark->setTag(i);
        contentLayerView->addSubview(mark);
        _markViewArray.push_back(mark);
    }
    _markViewArray[4]->setSelected(true);
    setBackground(4);
    // The area starts at the content view's origin, so its local touch points can be compared
    // directly with the mark frames in markAtPoint. It is added after the marks in order to lie
    // over them.
    _markView = ui::make<TouchRespondView>(ui::Rect(0, 0, 63, 173));
    _markView->setBackgroundColor(ui::Color::clear());
    _markView->setDelegate(self());
    contentLayerView->addSubview(_markView);
}

void NotesViewController::setBackground(int mark) {
    if (mark < 0 || mark >= kMarkCount || !contentLayerView) return;
    for (int i = 0; i < static_cast<int>(_markViewArray.size()); ++i) _markViewArray[i]->setSelected(i == mark);
    mCurrentMark = mark;
    if (mark == 4) {
        if (_backgroundView) _backgroundView->removeFromSuperview();
        // Index 0 puts the paper behind the closer button, marks and text. The superview test
        // skips the insertion when a drag keeps reporting the same mark.
        if (_backgroundTextView->superview() != contentLayerView) contentLayerView->insertSubview(_backgroundTextView, 0);
    } else {
        if (_backgroundTextView) _backgroundTextView->removeFromSuperview();
        _backgroundView->setImageNamed(std::string(kMarks[mark].paper) + ".png");
        if (_backgroundView->superview() != contentLayerView) contentLayerView->insertSubview(_backgroundView, 0);
    }
}

bool NotesViewController::resignTextView(ui::Control*) {
    if (_textView && _textView->isFirstResponder()) {
        _textView->resignFirstResponder();
        return true;
    }
    return false;
}

void NotesViewController::leaveNotesViewController() {
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) nav = navigationController();
    if (nav) nav->popViewControllerAnimated(true);
}

// ---- the text ----

void NotesViewController::textViewDidBeginEditing(ui::TextView& tv) {
    // The placeholder is ordinary text in the view and is recognised only by comparison, so it has
    // to be removed before typing starts.
    if (tv.text() == kPlaceholder) tv.setText("");
}

void NotesViewController::textViewDidEndEditing(ui::TextView& tv) {
    if (tv.text().empty()) tv.setText(kPlaceholder);
}

double NotesViewController::measuredHeight(const std::string& text) const {
    ++mMeasurements;
    // The height is judged at the frame's width plus 20: a 247-wide view is measured at 267.
    // Changing this moves the point at which text gets cut.
    const double width = _textView->frame().size.width + 20;
    return gfx::measureText(text, _textView->font, width, 0, ui::LineBreak::WordWrap).height;
}

// The longest start of the text, ending between whole characters, that measures under the
// height limit. Longer starts only grow taller, so the answer is found by doubling a start
// until it no longer fits and halving the gap after: a few dozen measurements of texts not
// much longer than what fits, however much was pasted.
size_t NotesViewController::fittingLength(const std::string& text) const {
    // Both bounds are byte offsets. fits starts at the empty text, which is taken to fit without
    // being measured, and tooLong starts one past the full length.
    size_t fits = 0;                 // a start known to fit
    size_t tooLong = text.size() + 1;  // a start known not to fit (none yet)
    for (size_t n = 256;; n *= 2) {
        const size_t end = characterStartAtOrBefore(text, std::min(n, text.size()));
        if (measuredHeight(text.substr(0, end)) < kMaxTextHeight) {
            fits = end;
            // Text that fits whole ends here, so a memo of up to 256 bytes that fits costs a
            // single measurement.
            if (end == text.size()) return end;
        } else {
            tooLong = end;
            break;
        }
    }
    for (;;) {
        // If 300 of 600 ASCII bytes fit, doubling leaves fits = 256 and tooLong = 512; the middles
        // 384 and 320 are too tall, 288 fits, and the gap closes until 300 is returned.
        size_t mid = characterStartAtOrBefore(text, fits + (tooLong - fits) / 2);
        // Rounding down to a character start can land back on fits, which would loop forever;
        // trying the next character instead either moves a bound or shows that none is left
        // between them.
        if (mid <= fits) mid = nextCharacterStart(text, fits);
        if (mid >= tooLong) return fits;
        if (measuredHeight(text.substr(0, mid)) < kMaxTextHeight) fits = mid;
        else tooLong = mid;
    }
}

void NotesViewController::textViewDidChange(ui::TextView& tv) {
    const std::string text = tv.text();
    const size_t keep = fittingLength(text);
    if (keep < text.size()) {
        // While the alert is up, further changes are still cut back but raise no second alert;
        // closing it clears the flag in kvAlertViewClickedButtonAtIndex.
        if (!_alerting) {
            resignTextView(nullptr);
            auto alert = KVAlertView::initWithTitle("提示", kTooLongMessage, std::static_pointer_cast<KVAlertViewDelegate>(self()),
                                                    "确定", std::nullopt);
            alert->show();
            _alerting = true;
        }
        tv.setText(text.substr(0, keep));
    }
    // Reads the view again rather than the local text, which may be longer than what was kept.
    if (_saveBtn) _saveBtn->setEnabled(!tv.text().empty());
}

// ---- posting ----

std::string NotesViewController::newBatchId() {
    const std::time_t t = std::chrono::system_clock::to_time_t(core::Clock::wallTime());
    std::tm tm{};
    localtime_r(&t, &tm);
    // Year to second makes 14 digits and a terminator, which fits the 32-byte buffer.
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    KV_LOG("memo time: %s", text);
    return cloud::Util::getPeerId() + text;
}

void NotesViewController::saveNotes() {
    // Ending the edit first lets textViewDidEndEditing put the placeholder back into an empty
    // view, which is why the check below tests for it as well as for empty text.
    resignTextView(nullptr);
    if (!CKSystem::isLoged()) {
        auto alert = KVAlertView::initWithTitle(std::nullopt, kLoginFirstMessage,
                                                std::static_pointer_cast<KVAlertViewDelegate>(self()), "取消", "确定");
        // The tag lets the shared click handler tell this question from the too-long alert, whose
        // button must not open a login.
        alert->setTag(kLoginAlertTag);
        alert->show();
        return;
    }
    if (!_textView) return;
    const std::string text = _textView->text();
    // The placeholder is never a memo (a save can arrive from a login after the text was cleared).
    if (text.empty() || text == kPlaceholder) return;
    cloud::CkFeedBox::instance().commitMemoRecord(text, newBatchId(), {}, mListener);
}

void NotesViewController::onLoginSucceed(const core::Notification&) {
    // The notification also arrives for logins started elsewhere, and those must not post a
    // half-written memo.
    if (!mLoginAskedHere) return;
    // Cleared before saving so that one request leads to one automatic post, not another at the
    // next login.
    mLoginAskedHere = false;
    saveNotes();
}

void NotesViewController::onLoginCancel(const core::Notification&) { mLoginAskedHere = false; }

// Neither outcome closes the editor or clears the text, so a refused memo can be sent again with
// the save button.
void NotesViewController::commitRecordRet(const cloud::BatchRecordList&, int32_t errCode, const std::any&, int32_t) {
    KV_LOG("commit ret code=%d", errCode);
    if (errCode == 0) {
        KVAlertView::initWithTitle(std::nullopt, kPostedMessage, {}, "确定", std::nullopt)->show();
        core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
    } else {
        KVAlertView::initWithTitle(std::nullopt, kPostFailedMessage, {}, "确定", std::nullopt)->show();
    }
}

void NotesViewController::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    // Runs for whichever button was pressed, so the next overlong text can raise its alert again.
    _alerting = false;
    if (alertView.tag() != kLoginAlertTag || buttonIndex != KVAlertView::kConfirmIndex) return;
    // Set before the login screen is pushed, so the request is already recorded when that screen
    // reports its result.
    mLoginAskedHere = true;
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) nav = navigationController();
    auto login = KQUIManager::newLoginController();
    if (nav && login) nav->pushViewController(login, true);
}
