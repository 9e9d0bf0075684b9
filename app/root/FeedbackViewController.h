#pragma once
// FeedbackViewController: an opinion or suggestion for the maker, with an optional QQ number and
// an optional e-mail address. The three inputs are checked in that order (only the first failure
// is reported), sent through the cloud session's feedback service, and the answer is reported in
// an alert; a failed report keeps the inputs. The send button is disabled while a report is on
// its way. A page that is gone when the answer arrives hears nothing. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "app/base/TwoLayerViewController.h"
#include "cloud/protocol/UserFeedbackListener.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

class KVTextField;
namespace ui {
class Button;
class ScrollView;
}  // namespace ui

class FeedbackViewController : public TwoLayerViewController,
                               public ui::TextFieldDelegate,
                               public ui::TextViewDelegate {
public:
    static std::shared_ptr<FeedbackViewController> init() { return ui::makeController<FeedbackViewController>(); }
    std::string className() const override { return "FeedbackViewController"; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    void configTitleLayer();
    void configContentLayer();

    void onBackBtnClick();
    void onSendBtnClick();
    void CloseKeyboard();
    // True when every character of the QQ field is an ASCII digit (also for an empty field).
    bool isQQTextIllegal() const;
    // True when the mail text holds ".com" and "@" anywhere (the check the service was built for).
    bool isMailTextIllegal() const;
    void clearTextField();
    // The message that stops a send, or nothing when the inputs may go.
    std::optional<std::string> inputProblem() const;
    void commitFeedbackRet(int32_t code, const std::any& userData, uint32_t taskId);

    bool textFieldShouldBeginEditing(ui::TextField& tf) override;
    bool textViewShouldBeginEditing(ui::TextView& tv) override;
    bool textFieldShouldReturn(ui::TextField& tf) override;

    std::shared_ptr<ui::TextView> mTextView;
    std::shared_ptr<KVTextField> mQQField;
    std::shared_ptr<KVTextField> mMailField;
    std::shared_ptr<ui::Button> mBackGround;
    std::shared_ptr<ui::ScrollView> mScrollView;
    std::shared_ptr<ui::Button> sendBtn;

private:
    std::shared_ptr<FeedbackViewController> selfPtr() {
        return std::static_pointer_cast<FeedbackViewController>(shared_from_this());
    }
    std::shared_ptr<KVTextField> makeField(double y, const std::string& placeholder, const std::string& caption);
};
