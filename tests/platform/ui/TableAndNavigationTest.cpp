/*
 * Checks table views, scroll views, navigation and modal screens by sending touches to the window
 * and advancing the clock. Data sources, delegates and screens record what they are asked or told,
 * and the tests compare those records with the expected order. Table tests lay the table out after
 * a reload before reading it, because the reload's effect on offset and cells is checked after
 * layout. Animated transitions are checked twice, once right after the call and once after enough
 * time has passed.
 */
#include <gtest/gtest.h>

#include "UiFixture.h"

#include "TempHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

using Fixture = kvtest::UiFixture;

// Serves as data source and delegate at once. Tests change rows to shrink or grow the list,
// followed by reloadData; made counts cells newly created, as opposed to taken from the reuse
// pool.
struct Rows : TableViewDataSource, TableViewDelegate {
    int rows = 100;
    int made = 0;
    std::vector<IndexPath> asked;
    std::vector<std::string> events;
    int numberOfRows(TableView&, int) override { return rows; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& tv, IndexPath p) override {
        asked.push_back(p);
        auto cell = tv.dequeueReusableCell("row");
        // The pool gives null when it has no spare cell. The new one gets the same identifier, so
        // it can be handed out under "row" later.
        if (!cell) {
            cell = TableViewCell::create(TableViewCellStyle::Default, "row");
            ++made;
        }
        // Set for reused cells too, which still carry the text of the row they showed before.
        cell->textLabel()->setText("row " + std::to_string(p.row));
        return cell;
    }
    void didSelectRow(TableView&, IndexPath p) override { events.push_back("select " + std::to_string(p.row)); }
    void didDeselectRow(TableView&, IndexPath p) override { events.push_back("deselect " + std::to_string(p.row)); }
};

// A 320x440 list of the rows, at the window's top.
std::shared_ptr<TableView> tableShowing(const std::shared_ptr<Rows>& rows, View& window) {
    // Rows are 44 high, so exactly ten fit with the offset at a multiple of 44.
    auto table = TableView::create(Rect(0, 0, 320, 440));
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    window.addSubview(table);
    return table;
}

}  // namespace

TEST_F(Fixture, TableAsksOnlyForVisibleRowsAndReusesCells) {
    auto rows = std::make_shared<Rows>();
    auto table = tableShowing(rows, *window);
    table->layoutIfNeeded();
    EXPECT_EQ(rows->asked.size(), 10u);  // 440 / 44 rows show
    EXPECT_EQ(rows->asked.back(), (IndexPath{0, 9}));
    // 100 rows of 44: the height follows from the count, though only ten cells were requested.
    EXPECT_EQ(table->contentSize().height, 4400);
    const int madeAtFirst = rows->made;
    // Jumps to rows 20 to 29, so all ten old rows leave. Their cells must reach the pool before
    // the new rows are requested, or more would be made.
    table->setContentOffset({0, 44 * 20});
    EXPECT_EQ(table->visibleCells().size(), 10u);
    EXPECT_EQ(rows->made, madeAtFirst);  // every new row came from the reuse pool
    EXPECT_TRUE(table->cellForRow({0, 20}));
    // The table answers with a cell only for a row that is showing; row 0 has scrolled away.
    EXPECT_FALSE(table->cellForRow({0, 0}));
    // Half rows at both edges show too.
    table->setContentOffset({0, 22});
    // The view spans 22 to 462, which cuts rows 0 and 10 in half and shows nine whole ones
    // between.
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 11u);
    // A reload asks again for the visible rows only.
    rows->asked.clear();
    rows->rows = 3;
    table->reloadData();
    table->setContentOffset({0, 0});
    table->layoutIfNeeded();
    EXPECT_EQ(rows->asked.size(), 3u);
}

TEST_F(Fixture, AReloadWithFewerRowsBringsAListAtRestPastItsNewEndBack) {
    auto rows = std::make_shared<Rows>();
    auto table = tableShowing(rows, *window);
    table->layoutIfNeeded();
    // Offset 3520, far beyond what twenty rows will leave.
    table->setContentOffset({0, 44 * 80});
    // Twenty rows end at 880: the last ten show.
    rows->rows = 20;
    table->reloadData();
    table->layoutIfNeeded();
    // The furthest offset is content less table height: 880 - 440.
    EXPECT_EQ(table->contentOffset().y, 440);
    EXPECT_TRUE(table->cellForRow({0, 19}));
    EXPECT_TRUE(table->cellForRow({0, 10}));
    // Fewer rows than fill the table: back to the top; a list still within its end stays.
    rows->rows = 3;
    table->reloadData();
    table->layoutIfNeeded();
    // Three rows are 132 high, so that subtraction would give -308; the offset stops at 0 instead.
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_TRUE(table->cellForRow({0, 0}));
    rows->rows = 100;
    table->reloadData();
    table->layoutIfNeeded();
    table->setContentOffset({0, 44 * 30});
    rows->rows = 90;
    table->reloadData();
    table->layoutIfNeeded();
    // 90 rows allow an offset of up to 3960 - 440 = 3520, and 1320 lies within it, so the reload
    // must not move the list.
    EXPECT_EQ(table->contentOffset().y, 44 * 30);
}

TEST_F(Fixture, TappingRowsSelectsAndDeselects) {
    auto rows = std::make_shared<Rows>();
    auto table = tableShowing(rows, *window);
    // With rows of 44, y 50 falls in row 1 (44 to 88) and y 100 in row 2 (88 to 132).
    window->tap({100, 50});
    window->tap({100, 100});
    // One row is selected at a time, and the old one is reported deselected before the new one is
    // reported selected.
    EXPECT_EQ(rows->events, (std::vector<std::string>{"select 1", "deselect 1", "select 2"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());
    table->deselectRow({0, 2}, true);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    // A drag scrolls and selects nothing.
    rows->events.clear();
    window->drag({100, 300}, {100, 100});
    EXPECT_TRUE(rows->events.empty());
    // The finger travels 200 points; the check asks for more than 150 and does not pin the exact
    // distance.
    EXPECT_GT(table->contentOffset().y, 150);
}

namespace {
struct Scroll : ScrollViewDelegate {
    std::vector<std::string> calls;
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("begin"); }
    void scrollViewDidEndDragging(ScrollView& sv, bool d) override {
        calls.push_back(std::string("end ") + (d ? "decelerate" : "stop"));
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("stopped"); }
};
}  // namespace

TEST_F(Fixture, ScrollViewPagesAndBouncesBack) {
    auto sv = ScrollView::create(Rect(0, 0, 320, 480));
    sv->setContentSize({320 * 3, 480});
    sv->pagingEnabled = true;
    auto d = std::make_shared<Scroll>();
    sv->setDelegate(d);
    window->addSubview(sv);
    // The finger moves 200 points left, more than half of the 320 page, so the view must settle on
    // the second page at x 320 and not fall back to 0.
    window->drag({300, 200}, {100, 200}, 8, 1.0);  // slowly, past half a page
    EXPECT_EQ(d->calls, (std::vector<std::string>{"begin", "end decelerate"}));
    // Tracking ends with the touch, even though the view is still gliding to its page.
    EXPECT_TRUE(core::RunLoop::main().tracking() == false);
    advance(1);
    EXPECT_EQ(d->calls.back(), "stopped");
    EXPECT_EQ(sv->contentOffset().x, 320);
    // Pulled past the left edge it comes back to the first page.
    d->calls.clear();
    sv->setContentOffset({0, 0});
    window->drag({10, 200}, {200, 200}, 8, 1.0);
    // While released but not yet settled, the offset lies beyond the edge; only its sign is
    // checked, as the pull may not be followed one to one.
    EXPECT_LT(sv->contentOffset().x, 0);
    advance(1);
    EXPECT_EQ(sv->contentOffset().x, 0);
}

TEST_F(Fixture, TrackingModeHoldsDefaultDelayedCallsWhileDragging) {
    auto sv = ScrollView::create(Rect(0, 0, 320, 480));
    sv->setContentSize({320, 2000});
    window->addSubview(sv);
    bool fired = false;
    // Due after 0.1 seconds, but a call posted this way waits for as long as the run loop is
    // tracking a touch.
    core::RunLoop::main().postDelayed(0.1, nullptr, [&] { fired = true; });
    window->sendTouch(TouchPhase::Began, {100, 300});
    window->sendTouch(TouchPhase::Moved, {100, 250});
    EXPECT_TRUE(core::RunLoop::main().tracking());
    advance(0.5);
    EXPECT_FALSE(fired);
    window->sendTouch(TouchPhase::Ended, {100, 250});
    // The call was held back, not dropped. Its time passed long ago, so the smallest step after
    // the touch ends lets it run.
    advance(0.01);
    EXPECT_TRUE(fired);
}

namespace {
// One log for all screens, so the calls of two screens show up interleaved in their true order. It
// outlives each test, so a test that compares the whole log must clear it first.
std::vector<std::string> gLog;
// The unnamed namespace keeps this type apart from a Screen defined in another test source of the
// same program.
struct Screen : ViewController {
    std::string name;
    explicit Screen(std::string n) : name(std::move(n)) {}
    void viewDidLoad() override { gLog.push_back(name + " load"); }
    void viewWillAppear(bool) override { gLog.push_back(name + " willAppear"); }
    void viewDidAppear(bool) override { gLog.push_back(name + " didAppear"); }
    void viewWillDisappear(bool) override { gLog.push_back(name + " willDisappear"); }
    void viewDidDisappear(bool) override { gLog.push_back(name + " didDisappear"); }
    void viewDidUnload() override { gLog.push_back(name + " unload"); }
};
}  // namespace

TEST_F(Fixture, NavigationCallsComeInOrderForPushPopAndPopTo) {
    gLog.clear();
    auto a = std::make_shared<Screen>("A"), b = std::make_shared<Screen>("B"), c = std::make_shared<Screen>("C");
    auto nav = std::make_shared<NavigationController>(a);
    nav->setNavigationBarHidden(true);
    nav->view()->setFrame(Rect(0, 20, 320, 460));
    window->addSubview(nav->view());
    EXPECT_EQ(gLog, (std::vector<std::string>{"A load", "A willAppear", "A didAppear"}));
    gLog.clear();
    nav->pushViewController(b, true);
    // An animated push makes the load and will calls at once; the did calls wait until the slide
    // is over.
    EXPECT_EQ(gLog, (std::vector<std::string>{"B load", "A willDisappear", "B willAppear"}));
    advance(0.3);
    EXPECT_EQ(gLog, (std::vector<std::string>{"B load", "A willDisappear", "B willAppear", "A didDisappear", "B didAppear"}));
    // The frame is relative to the navigation view, so it starts at 0 and not at 20, and with the
    // bar hidden it takes the full 460.
    EXPECT_EQ(b->view()->frame(), Rect(0, 0, 320, 460));
    gLog.clear();
    nav->pushViewController(c, false);
    EXPECT_EQ(gLog, (std::vector<std::string>{"C load", "B willDisappear", "C willAppear", "B didDisappear", "C didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    gLog.clear();
    auto popped = nav->popToViewController(a, false);
    EXPECT_EQ(popped.size(), 2u);
    // B is popped from the middle without a call, since it was not showing; it is still among the
    // two screens returned.
    EXPECT_EQ(gLog, (std::vector<std::string>{"C willDisappear", "A willAppear", "C didDisappear", "A didAppear"}));
    gLog.clear();
    // B goes back only to be popped with animation, and the calls of this push are thrown away.
    nav->pushViewController(b, false);
    gLog.clear();
    EXPECT_EQ(nav->popViewControllerAnimated(true), b);
    EXPECT_EQ(gLog, (std::vector<std::string>{"B willDisappear", "A willAppear"}));
    advance(0.3);
    EXPECT_EQ(gLog.back(), "A didAppear");
    EXPECT_EQ(nav->topViewController(), a);
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);  // the root stays
    // A memory warning drops the views of screens that are not shown, and they come back.
    gLog.clear();
    Application::shared().sendLifecycle("memory");
    // Searched for rather than compared with the whole log, because C is off screen too and may
    // log its own unload.
    EXPECT_TRUE(std::find(gLog.begin(), gLog.end(), "B unload") != gLog.end());
    EXPECT_TRUE(a->isViewLoaded());
    EXPECT_FALSE(b->isViewLoaded());
    // Asking for the view loads it again, so viewDidLoad can run more than once in a screen's
    // life.
    b->view();
    EXPECT_EQ(gLog.back(), "B load");
}

TEST_F(Fixture, APopWhileThePushStillSlidesInLeavesTheScreenBelowShown) {
    auto a = std::make_shared<Screen>("A"), b = std::make_shared<Screen>("B");
    auto nav = std::make_shared<NavigationController>(a);
    nav->setNavigationBarHidden(true);
    nav->view()->setFrame(Rect(0, 20, 320, 460));
    window->addSubview(nav->view());
    nav->pushViewController(b, true);
    // Stops partway into the slide, so the pop begins while the push has yet to finish.
    advance(0.1);
    EXPECT_EQ(nav->popViewControllerAnimated(true), b);
    advance(0.6);
    EXPECT_EQ(nav->topViewController(), a);
    // The end of the interrupted push must not take A's view out or leave B's in; A has to sit at
    // its resting frame.
    EXPECT_EQ(a->view()->superview(), nav->view());
    EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, 460));
    EXPECT_EQ(b->view()->superview(), nullptr);
    // Only the newest entry is read here, so what earlier steps left in the log does not matter.
    EXPECT_EQ(gLog.back(), "A didAppear");
}

TEST_F(Fixture, ModalPresentAndDismiss) {
    gLog.clear();
    auto a = std::make_shared<Screen>("A"), m = std::make_shared<Screen>("M");
    window->addSubview(a->view());
    // Drops whatever showing A logged, leaving just the calls of the presentation.
    gLog.clear();
    a->presentModalViewController(m, false);
    // Without animation the whole sequence is complete when the call returns. M's load comes first
    // because its view is made on demand.
    EXPECT_EQ(gLog, (std::vector<std::string>{"M load", "A willDisappear", "M willAppear", "A didDisappear", "M didAppear"}));
    EXPECT_EQ(m->view()->window(), window.get());
    gLog.clear();
    m->dismissModalViewControllerAnimated(true);
    advance(0.31);
    EXPECT_EQ(gLog, (std::vector<std::string>{"M willDisappear", "A willAppear", "M didDisappear", "A didAppear"}));
    EXPECT_EQ(m->view()->superview(), nullptr);
}

TEST_F(Fixture, PushUnderATransitionFromTheTopSlidesTheOldLookOut) {
    auto a = std::make_shared<ViewController>(), b = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(a);
    nav->setNavigationBarHidden(true);
    nav->view()->setFrame(Rect(0, 20, 320, 460));
    window->setBackgroundColor(Color::black());
    window->addSubview(nav->view());
    a->view()->setBackgroundColor(Color::rgb255(255, 0, 0));
    b->view()->setBackgroundColor(Color::rgb255(0, 0, 255));
    bool stopped = false;
    // Added before the push, so the transition still has the old look to slide out. The push
    // itself is not animated, which leaves all the movement to the transition.
    nav->view()->addTransition(View::TransitionType::Push, View::TransitionSubtype::FromTop, 0.4, [&] { stopped = true; });
    nav->pushViewController(b, false);
    EXPECT_EQ(nav->topViewController(), b);
    advance(0.2);
    // Halfway: the new (blue) screen has come down over the top half, the old (red) one below.
    auto mid = Renderer::renderScreen(1);
    // The navigation view spans y 20 to 480, so halfway the edge between the two looks is at 250:
    // y 40 is in the new one and y 460 in the old.
    EXPECT_EQ(mid->pixel(160, 40), 0xff0000ffu);
    EXPECT_EQ(mid->pixel(160, 460), 0xffff0000u);
    EXPECT_FALSE(stopped);
    // 0.45 seconds in all, past the 0.4 of the transition, so its completion has run and the old
    // look is gone.
    advance(0.25);
    EXPECT_TRUE(stopped);
    auto end = Renderer::renderScreen(1);
    EXPECT_EQ(end->pixel(160, 460), 0xff0000ffu);
}

namespace {
struct Sections : TableViewDataSource {
    int numberOfSections(TableView&) override { return 2; }
    int numberOfRows(TableView&, int) override { return 10; }
    std::string titleForHeader(TableView&, int s) override { return s == 0 ? "今天" : "昨天"; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& tv, IndexPath) override {
        auto c = tv.dequeueReusableCell("c");
        // Cells get no text, as this test looks only at headers.
        return c ? c : TableViewCell::create(TableViewCellStyle::Default, "c");
    }
};
}  // namespace

TEST_F(Fixture, PlainSectionHeadersStayOnTopOfTheirSection) {
    auto ds = std::make_shared<Sections>();
    auto table = TableView::create(Rect(0, 0, 320, 200));
    table->setDataSource(ds);
    window->addSubview(table);
    table->layoutIfNeeded();
    // Each section is a header of 22 plus ten rows of 44, 462 together and 924 for both.
    EXPECT_EQ(table->contentSize().height, 2 * (22 + 440));
    table->setContentOffset({0, 100});
    std::shared_ptr<Label> today;
    // The header is found by its text, which the table shows with a space in front.
    for (auto& v : table->subviews())
        if (auto l = std::dynamic_pointer_cast<Label>(v); l && l->text() == " 今天") today = l;
    ASSERT_TRUE(today);
    // Frames are in content coordinates, so a y equal to the offset means the header sits at the
    // visible top, though its own place is y 0.
    EXPECT_EQ(today->frame().y(), 100);
    // Pushed up by the next section's header at the end of its own section.
    table->setContentOffset({0, 450});
    // The first section ends at 462, so its header of 22 can go no lower than 440. At offset 450
    // its top 10 points are already out of view.
    EXPECT_EQ(today->frame().y(), 440);
}
