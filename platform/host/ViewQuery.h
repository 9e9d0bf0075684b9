#pragma once
// Finding views the way a person describes them to the hosts: by text, by a path of tags from
// the window, by class; and the JSON dump of a view tree. Shared by the headless host and tests.
//
// A query is a JSON object with any of: "text" (exact text a label, button or field shows),
// "tags" (a list: viewWithTag of each in turn, from the window), "tag" (one tag anywhere),
// "class" ("Button", "Label", ...), "index" (the n-th match, 0 first, front-most first).
// Only views that show (not hidden, alpha at least 0.01, in every ancestor) match.
#include <memory>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/View.h"

namespace host {

std::vector<ui::ViewPtr> findViews(const ui::ViewPtr& root, const core::Value& query);
ui::ViewPtr findView(const ui::ViewPtr& root, const core::Value& query);
// Whether v and all its ancestors show.
bool isShowing(const ui::View& v);
// The part of v's bounds on the screen, in window coordinates.
ui::Rect windowRect(const ui::View& v);

}  // namespace host
