#pragma once
// Finding views the way a person describes them to the hosts: by text, by a path of tags from
// the window, by class; and the JSON dump of a view tree. Shared by the headless host and tests.
//
// A query is a JSON object with any of: "text" (exact text a label, button or field shows),
// "textContains" (a part of that text), "tags" (a list: viewWithTag of each in turn, from the
// window), "tag" (one tag anywhere), "class" ("Button", "Label", ...), "picture" (the picture's
// name), "index" (the n-th match, 0 first, front-most first). All given keys must match. Only
// views that show (not hidden, alpha at least 0.01, in every ancestor) match; a view scrolled
// out of its scroll view still matches (the host scrolls it into sight before touching it).
#include <memory>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/View.h"

namespace host {

std::vector<ui::ViewPtr> findViews(const ui::ViewPtr& root, const core::Value& query);
ui::ViewPtr findView(const ui::ViewPtr& root, const core::Value& query);
// Whether v and all its ancestors show.
bool isShowing(const ui::View& v);
// v's bounds in window coordinates.
ui::Rect windowRect(const ui::View& v);
// The part of v's bounds that can be seen: inside every clipping ancestor and the window.
ui::Rect visibleWindowRect(const ui::View& v);
// Scrolls every scroll view around v, innermost first, so that v comes into sight (no
// animation). Returns whether any offset changed.
bool scrollIntoSight(const ui::View& v);

}  // namespace host
