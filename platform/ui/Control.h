#pragma once
// ui::Control: a view with target/action (buttons, switches, sliders, text fields).
//
// Touch handling: touch down highlights and sends TouchDown; the finger leaving and coming
// back moves the highlight (with a 70-point margin around the control, as the phone toolkit
// allows); lifting sends TouchUpInside or TouchUpOutside. A disabled control takes touches but
// does nothing with them. Targets are held weakly: an action whose target is gone is dropped.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

enum ControlEvent : unsigned {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    AllTouchEvents = 0x0FFFu,
    AllEvents = 0xFFFFFFFFu,
};


enum ControlState : unsigned {
    Normal = 0,
    Highlighted = 1u << 0,
    Disabled = 1u << 1,
    Selected = 1u << 2,
};

class Control : public View {
public:
    explicit Control(Rect frame = Rect());
    std::string className() const override { return "Control"; }

    bool isEnabled() const { return mEnabled; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return mSelected; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return mHighlighted; }
    virtual void setHighlighted(bool h);
    unsigned state() const;

    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(Control&), unsigned events) {
        std::weak_ptr<T> weak = target;
        addEntry(target.get(), [weak, action](Control& c) {
            if (auto t = weak.lock()) ((*t).*action)(c);
        }, events);
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(), unsigned events) {
        std::weak_ptr<T> weak = target;
        addEntry(target.get(), [weak, action](Control&) {
            if (auto t = weak.lock()) ((*t).*action)();
        }, events);
    }
    // An action without a target (the caller keeps what it captures safe).
    void addAction(std::function<void(Control&)> action, unsigned events) { addEntry(nullptr, std::move(action), events); }
    // Removes the actions of target for events (all targets when target is null).
    void removeTarget(const void* target, unsigned events = AllEvents);
    void sendActionsForControlEvents(unsigned events);
    bool hasActions(unsigned events) const;

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;
    bool enabledForDump() const override { return mEnabled; }
    bool selectedForDump() const override { return mSelected; }

    // Tracking hooks for subclasses (a slider follows the finger).
    virtual bool beginTracking(const Touch& t) { return true; }
    virtual bool continueTracking(const Touch& t) { return true; }
    virtual void endTracking(const Touch& t) {}
    virtual void cancelTracking() {}

protected:
    bool touchInside(const Touch& t, double margin) const;

private:
    struct Entry {
        const void* target;
        std::function<void(Control&)> fn;
        unsigned events;
    };
    void addEntry(const void* target, std::function<void(Control&)> fn, unsigned events) {
        mEntries.push_back({target, std::move(fn), events});
    }
    std::vector<Entry> mEntries;
    bool mEnabled = true;
    bool mSelected = false;
    bool mHighlighted = false;
    bool mTracking = false;
    bool mInside = false;
};

}  // namespace ui
