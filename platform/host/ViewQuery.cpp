/*
 * Turns a JSON query into a list of views and works out where a view lies on the screen. A query
 * first settles a base view by walking the tags, then gathers the showing views below it in
 * drawing order, filters them key by key and reverses the result. The geometry functions walk up
 * the superviews instead, cutting or scrolling at each step.
 */
#include "platform/host/ViewQuery.h"

#include <algorithm>

#include "platform/ui/ScrollView.h"

namespace host {

bool isShowing(const ui::View& v) {
    for (const ui::View* p = &v; p; p = p->superview().get())
        if (p->isHidden() || p->alpha() < 0.01) return false;
    return true;
}

ui::Rect windowRect(const ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); }

// Starts from the full box and shrinks it on the way up; an empty result at one ancestor ends the
// walk, since further cuts cannot bring anything back.
ui::Rect visibleWindowRect(const ui::View& v) {
    ui::Rect r = windowRect(v);
    for (auto p = v.superview(); p; p = p->superview()) {
        // The topmost ancestor cuts the box even when it does not clip, because nothing outside it
        // is on the screen.
        if (p->clipsToBounds() || !p->superview()) r = r.intersection(windowRect(*p));
        if (r.isEmpty()) return {};
    }
    return r;
}

bool scrollIntoSight(const ui::View& v) {
    bool moved = false;
    for (auto p = v.superview(); p; p = p->superview()) {
        auto* sv = dynamic_cast<ui::ScrollView*>(p.get());
        if (!sv) continue;
        const ui::Point before = sv->contentOffset();
        // v's box, cut to its own visible part inside the scroll view's content.
        sv->scrollRectToVisible(v.convertRectTo(v.bounds(), sv), false);
        if (sv->contentOffset() != before) {
            moved = true;
            // Lay out at once, so that the conversion for the next scroll view out uses the new
            // positions.
            sv->layoutIfNeeded();
        }
    }
    return moved;
}

namespace {

void collect(const ui::ViewPtr& v, std::vector<ui::ViewPtr>& out) {
    // Leaving here skips the whole subtree, so a showing child of a hidden parent is not gathered.
    if (v->isHidden() || v->alpha() < 0.01) return;
    out.push_back(v);
    for (auto& s : v->subviews()) collect(s, out);
}

}  // namespace

std::vector<ui::ViewPtr> findViews(const ui::ViewPtr& root, const core::Value& q) {
    if (!root || !q.is_object()) return {};
    ui::ViewPtr base = root;
    if (q.contains("tags") && q["tags"].is_array()) {
        for (auto& t : q["tags"]) {
            if (!t.is_number_integer() || !base) return {};
            // Each tag is looked for below the previous view, not in it.
            ui::ViewPtr found;
            for (auto& s : base->subviews())
                if ((found = s->viewWithTag(t.get<int>()))) break;
            base = found;
        }
        if (!base) return {};
    }
    std::vector<ui::ViewPtr> all;
    if (q.contains("tags")) {
        // The tag walk passes through hidden views, so the base is checked against its ancestors
        // here; collect looks only downwards.
        if (!isShowing(*base)) return {};
        all.push_back(base);
        if (q.contains("text") || q.contains("textContains") || q.contains("class") || q.contains("tag")) {
            all.clear();
            collect(base, all);
        }
    } else {
        collect(base, all);
    }
    std::vector<ui::ViewPtr> out;
    // A key whose value has the wrong type rejects the view instead of being ignored: {"tag":"5"}
    // matches nothing.
    for (auto& v : all) {
        if (q.contains("text") && (!q["text"].is_string() || v->textForDump() != q["text"].get<std::string>())) continue;
        if (q.contains("textContains") &&
            (!q["textContains"].is_string() || v->textForDump().find(q["textContains"].get<std::string>()) == std::string::npos))
            continue;
        if (q.contains("class") && (!q["class"].is_string() || v->className() != q["class"].get<std::string>())) continue;
        if (q.contains("tag") && (!q["tag"].is_number_integer() || v->tag() != q["tag"].get<int>())) continue;
        if (q.contains("picture") && (!q["picture"].is_string() || v->pictureForDump() != q["picture"].get<std::string>()))
            continue;
        out.push_back(v);
    }
    // Front-most first: later in drawing order is in front.
    std::reverse(out.begin(), out.end());
    return out;
}

// An index that is absent or not an unsigned number counts as 0; one past the last match gives
// null.
ui::ViewPtr findView(const ui::ViewPtr& root, const core::Value& q) {
    auto all = findViews(root, q);
    size_t index = 0;
    if (q.is_object() && q.contains("index") && q["index"].is_number_unsigned()) index = q["index"].get<size_t>();
    return index < all.size() ? all[index] : nullptr;
}

}  // namespace host
