/*
 * Shows a long list of rows with only as many cells as fit in view. A reload merely raises a flag;
 * the next layout or geometry query asks the data source for counts and heights and turns them
 * into tops and heights in content coordinates. Each layout or scroll then compares these with the
 * bounds, returns cells that left to pools keyed by reuse identifier, and requests cells for rows
 * that came in. Selection is held by the table as index paths and copied onto cells as they
 * appear. The cells lay out their own parts and pass finished taps back to the table, which
 * consults the delegate.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

// ---------------------------------------------------------------- cell

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, kScreenWidth, 44)), mStyle(style), mReuseIdentifier(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::whiteColor());
}

TableViewCell::~TableViewCell() = default;

// The labels and the image view are added to this content view, and layoutSubviews uses it without
// a check, so it must exist before either happens.
void TableViewCell::didCreate() {
    mContentView = View::create(bounds());
    mContentView->setBackgroundColor(Color::clear());
    mContentView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(mContentView);
}

// The label is made on first request, so a cell that never asks for one carries none; the other
// parts of the cell test for null before using it. Its frame comes from the next layout pass.
std::shared_ptr<Label> TableViewCell::textLabel() {
    if (!mTextLabel) {
        mTextLabel = Label::create();
        mTextLabel->setBackgroundColor(Color::clear());
        mTextLabel->setFont(Font::boldSystem(mStyle == TableViewCellStyle::Subtitle ? 18 : 20));
        mTextLabel->setHighlightedTextColor(Color::whiteColor());
        mContentView->addSubview(mTextLabel);
        setNeedsLayout();
    }
    return mTextLabel;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    if (!mDetailTextLabel) {
        mDetailTextLabel = Label::create();
        mDetailTextLabel->setBackgroundColor(Color::clear());
        mDetailTextLabel->setFont(Font::system(14));
        mDetailTextLabel->setTextColor(mStyle == TableViewCellStyle::Value1 ? Color::rgb255(56, 84, 135) : Color::gray());
        mDetailTextLabel->setHighlightedTextColor(Color::whiteColor());
        if (mStyle == TableViewCellStyle::Value1) mDetailTextLabel->setTextAlignment(TextAlignment::Right);
        mContentView->addSubview(mDetailTextLabel);
        setNeedsLayout();
    }
    return mDetailTextLabel;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    if (!mImageView) {
        mImageView = ImageView::create();
        mContentView->addSubview(mImageView);
        setNeedsLayout();
    }
    return mImageView;
}

void TableViewCell::setBackgroundView(const ViewPtr& v) {
    if (mBackgroundView) mBackgroundView->removeFromSuperview();
    mBackgroundView = v;
    if (v) {
        v->setFrame(bounds());
        v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        // Index 0 puts it behind the content view and behind a selection background already in
        // place.
        insertSubview(v, 0);
    }
    updateSelectionLook();
}

// The new view isn't added here; updateSelectionLook inserts it only while the cell is selected or
// highlighted.
void TableViewCell::setSelectedBackgroundView(const ViewPtr& v) {
    if (mSelectedBackgroundView) mSelectedBackgroundView->removeFromSuperview();
    mSelectedBackgroundView = v;
    updateSelectionLook();
}

void TableViewCell::setAccessoryView(const ViewPtr& v) {
    if (mAccessoryView) mAccessoryView->removeFromSuperview();
    mAccessoryView = v;
    if (v) addSubview(v);
    setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool animated) {
    mSelected = selected;
    updateSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
    mHighlighted = highlighted;
    updateSelectionLook();
}

// Selection and highlight share one look, so both setters end here and it is worked out afresh
// from the two flags. A background supplied by the caller wins over the default one, which is
// created the first time it is needed. The style None suppresses the look even when the flags are
// set.
void TableViewCell::updateSelectionLook() {
    const bool on = (mSelected || mHighlighted) && selectionStyle != CellSelectionStyle::None;
    ViewPtr sel = mSelectedBackgroundView;
    if (!sel && on) {
        if (!mDefaultSelectedBackground) mDefaultSelectedBackground = View::create(bounds());
        mDefaultSelectedBackground->setBackgroundColor(selectionStyle == CellSelectionStyle::Gray
                                                           ? Color::rgb255(190, 190, 190)
                                                           : Color::rgb255(5, 140, 245));
        sel = mDefaultSelectedBackground;
    }
    // The default background may still be in place from an earlier call; it has to go when the
    // look is off or a supplied view has taken over.
    if (mDefaultSelectedBackground && sel != mDefaultSelectedBackground) mDefaultSelectedBackground->removeFromSuperview();
    if (sel) {
        if (on) {
            sel->setFrame(bounds());
            sel->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
            // The selection background goes just above the cell's own background, if that is
            // attached, and so stays below the content view.
            size_t idx = mBackgroundView && mBackgroundView->superview().get() == this ? 1 : 0;
            if (sel->superview().get() != this) insertSubview(sel, idx);
        } else {
            sel->removeFromSuperview();
        }
    }
    if (mTextLabel) mTextLabel->setHighlighted(on);
    if (mDetailTextLabel) mDetailTextLabel->setHighlighted(on);
    setNeedsDisplay();
}

// The accessory takes its width first and the content view gets the rest, so the labels, which are
// measured within the content view, can't run under the accessory.
void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    double accessoryWidth = 0;
    if (mAccessoryView) {
        Rect f = mAccessoryView->frame();
        accessoryWidth = f.width() + 10;
        mAccessoryView->setFrame(Rect(b.width() - f.width() - 10, (b.height() - f.height()) / 2, f.width(), f.height()));
    } else if (mAccessory != CellAccessory::None) {
        accessoryWidth = mAccessory == CellAccessory::DetailDisclosureButton ? 39 : 30;
    }
    mContentView->setFrame(Rect(0, 0, b.width() - accessoryWidth, b.height()));
    const Rect c = mContentView->bounds();
    // With a width of 320, a disclosure indicator and no indentation, the content view is 290 wide
    // and the text starts at 10 with a width of 270. An image 40 wide occupies 0 to 40, which
    // moves the text to 50 and leaves it 230.
    double x = 10 + indentationLevel * 10;
    if (mImageView && mImageView->image()) {
        Size s = mImageView->image()->size();
        mImageView->setFrame(Rect(x - 10 + std::max(0.0, (44 - s.width) / 2) * 0, (c.height() - s.height) / 2, s.width, s.height));
        x = mImageView->frame().maxX() + 10;
    }
    const double w = std::max(0.0, c.width() - x - 10);
    // Subtitle stacks the two labels in the upper and lower halves, while Value1 puts them side by
    // side. Until a detail label has been requested, the text label has the whole area in either
    // style.
    if (mStyle == TableViewCellStyle::Subtitle && mDetailTextLabel) {
        if (mTextLabel) mTextLabel->setFrame(Rect(x, 2, w, c.height() / 2));
        mDetailTextLabel->setFrame(Rect(x, c.height() / 2, w, c.height() / 2 - 2));
    } else if (mStyle == TableViewCellStyle::Value1 && mDetailTextLabel) {
        if (mTextLabel) mTextLabel->setFrame(Rect(x, 0, w / 2, c.height()));
        mDetailTextLabel->setFrame(Rect(x + w / 2, 0, w / 2, c.height()));
    } else {
        if (mTextLabel) mTextLabel->setFrame(Rect(x, 0, w, c.height()));
        if (mDetailTextLabel) mDetailTextLabel->setFrame(Rect(x, 0, w, c.height()));
    }
}

void TableViewCell::draw(gfx::Canvas& canvas, Rect rect) {
    View::draw(canvas, rect);
    const Rect b = bounds();
    if (!mAccessoryView && mAccessory != CellAccessory::None) {
        const Color c = (mSelected || mHighlighted) && selectionStyle != CellSelectionStyle::None
                            ? Color::whiteColor() : Color::rgb255(128, 128, 128);
        // The mark is placed from a point 20 in from the right edge, within the strip
        // layoutSubviews keeps clear. At a width of 320 the disclosure arrow spans 296 to 301.
        const double x = b.width() - 20, y = b.midY();
        if (mAccessory == CellAccessory::DisclosureIndicator) {
            canvas.strokeLine({x - 4, y - 5}, {x + 1, y}, c, 2.5);
            canvas.strokeLine({x + 1, y}, {x - 4, y + 5}, c, 2.5);
        } else if (mAccessory == CellAccessory::Checkmark) {
            canvas.strokeLine({x - 7, y}, {x - 3, y + 5}, Color::rgb255(50, 79, 133), 2.5);
            canvas.strokeLine({x - 3, y + 5}, {x + 4, y - 6}, Color::rgb255(50, 79, 133), 2.5);
        } else {
            canvas.fillEllipse(Rect(x - 14, y - 14, 29, 29), Color::rgb255(36, 112, 216));
            canvas.strokeLine({x - 3, y - 5}, {x + 2, y}, Color::whiteColor(), 2.5);
            canvas.strokeLine({x + 2, y}, {x - 3, y + 5}, Color::whiteColor(), 2.5);
        }
    }
    // The table link is set when the table puts the cell in place, so a cell used outside a table
    // draws no separator.
    if (auto tv = tableViewForToolkit.lock(); tv && tv->separatorStyle != CellSeparatorStyle::None)
        canvas.fillRect(Rect(0, b.height() - 1, b.width(), 1), tv->separatorColor);
}

void TableViewCell::touchesBegan(const std::vector<Touch>& t) {
    View::touchesBegan(t);
    if (auto tv = tableViewForToolkit.lock(); tv && tv->allowsSelection && selectionStyle != CellSelectionStyle::None)
        setHighlighted(true);
}

void TableViewCell::touchesEnded(const std::vector<Touch>& t) {
    View::touchesEnded(t);
    // The highlight is dropped before the table is told, so what remains on screen afterwards
    // depends on the selection alone, even if the delegate refuses it.
    setHighlighted(false);
    if (auto tv = tableViewForToolkit.lock()) tv->cellTappedForToolkit(this);
}

void TableViewCell::touchesCancelled(const std::vector<Touch>& t) {
    View::touchesCancelled(t);
    // A cancelled touch, unlike an ended one, never reaches the table and so selects nothing.
    setHighlighted(false);
}

// ---------------------------------------------------------------- table

TableView::TableView(Rect frame, TableViewStyle style) : ScrollView(frame), mStyle(style) {
    setBackgroundColor(style == TableViewStyle::Grouped ? Color::rgb255(215, 217, 223) : Color::whiteColor());
    alwaysBounceVertical = true;
}

TableView::~TableView() = default;

void TableView::setTableDelegate(const std::shared_ptr<TableViewDelegate>& d) {
    tableDelegate = d;
    // The same object is also handed to the base class, which sends its scrolling calls through
    // this member.
    delegate = d;
    reloadData();
}

void TableView::setTableHeaderView(const ViewPtr& v) {
    if (mHeaderView) mHeaderView->removeFromSuperview();
    mHeaderView = v;
    if (v) addSubview(v);
    reloadData();
}

void TableView::setTableFooterView(const ViewPtr& v) {
    if (mFooterView) mFooterView->removeFromSuperview();
    mFooterView = v;
    if (v) addSubview(v);
    reloadData();
}

// Nothing is asked of the data source here. Several calls in a row therefore cost one rebuild,
// done by ensureGeometry at the next layout or the next query that needs positions.
void TableView::reloadData() {
    mNeedsReload = true;
    setNeedsLayout();
}

// Grouped rows are inset by 10 on both sides, so a table 320 wide has rows 300 wide; plain rows
// span the full width.
double TableView::rowX() const { return mStyle == TableViewStyle::Grouped ? 10 : 0; }
double TableView::rowWidth() const { return bounds().width() - 2 * rowX(); }

// Rebuilds the section and row positions if a reload is pending, and otherwise returns at once,
// which lets queries call it freely. One running y goes through the table header, the sections and
// the table footer, and its final value is the content height.
void TableView::ensureGeometry() {
    if (!mNeedsReload) return;
    // Cleared before the data source is called, so a query made from inside those calls returns
    // instead of starting the rebuild again; it sees only the sections finished so far.
    mNeedsReload = false;
    // Every cell goes back to the pools; rows are asked again. Pooled last row first, so that
    // (the pool handing out its newest cell first) each row that is asked again in order gets
    // the cell that showed it, as a reload of the phone toolkit does.
    for (auto it = mVisible.rbegin(); it != mVisible.rend(); ++it) {
        it->second->removeFromSuperview();
        // A cell without a reuse identifier can't be asked for again, so it isn't pooled and the
        // table lets go of it.
        if (!it->second->reuseIdentifier().empty()) mReuse[it->second->reuseIdentifier()].push_back(it->second);
    }
    mVisible.clear();
    for (auto& [s, h] : mHeaders) h->removeFromSuperview();
    mHeaders.clear();
    mSections.clear();
    auto ds = dataSource.lock();
    auto dl = tableDelegate.lock();
    double y = 0;
    if (mHeaderView) {
        Rect f = mHeaderView->frame();
        mHeaderView->setFrame(Rect(0, 0, bounds().width(), f.height()));
        y = f.height();
    }
    const int sections = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
    for (int s = 0; s < sections; ++s) {
        SectionGeometry g;
        g.top = y;
        // A negative height stands for no answer, and the defaults apply; zero is a real height.
        // In a grouped table with a table header of 50, an untitled section with three rows of 44
        // and default heights has top 50, row tops 60, 104 and 148, and bottom 202, since header
        // and footer take 10 each.
        double hh = dl ? dl->heightForHeader(*this, s) : -1;
        if (hh < 0) {
            const bool hasTitle = !ds->titleForHeader(*this, s).empty();
            hh = hasTitle ? (mStyle == TableViewStyle::Grouped ? 46 : sectionHeaderHeight)
                          : (mStyle == TableViewStyle::Grouped ? 10 : 0);
        }
        g.headerHeight = hh;
        y += hh;
        const int rows = std::max(0, ds->numberOfRows(*this, s));
        for (int r = 0; r < rows; ++r) {
            double h = dl ? dl->heightForRow(*this, {s, r}) : -1;
            if (h < 0) h = rowHeight;
            g.rowTops.push_back(y);
            g.rowHeights.push_back(h);
            y += h;
        }
        double fh = dl ? dl->heightForFooter(*this, s) : -1;
        if (fh < 0) fh = !ds->titleForFooter(*this, s).empty() ? sectionFooterHeight : (mStyle == TableViewStyle::Grouped ? 10 : 0);
        g.footerHeight = fh;
        y += fh;
        g.bottom = y;
        mSections.push_back(std::move(g));
    }
    if (mFooterView) {
        Rect f = mFooterView->frame();
        mFooterView->setFrame(Rect(0, y, bounds().width(), f.height()));
        y += f.height();
    }
    // This comes before the offset check below, which has to be made against the new content size.
    // Moving the offset can lead through didScroll to tile, so the sections must be complete by
    // now as well.
    setContentSize({bounds().width(), y});
    // Fewer rows than before: a list at rest past its new end comes back to it, as the phone
    // toolkit's tables do (a reload never leaves the rows out of sight, the screen blank).
    if (!isDragging() && !isDecelerating() && contentOffset().y > maximumOffset().y)
        setContentOffset({contentOffset().x, maximumOffset().y});
    // Selected paths that no longer exist are dropped. The others stay by position, so after a
    // reload the selection may be on a row with different content. The section is tested first
    // because the row test indexes with it.
    mSelected.erase(std::remove_if(mSelected.begin(), mSelected.end(), [&](const IndexPath& p) {
        return p.section >= int(mSections.size()) || p.row >= int(mSections[p.section].rowTops.size());
    }), mSelected.end());
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Tiling reads the section positions, so a pending reload has to be carried out first.
    ensureGeometry();
    tile();
}

void TableView::didScroll() {
    ScrollView::didScroll();
    // While a reload is pending the stored positions are out of date; the layout pass that reload
    // requested will tile instead.
    if (!mNeedsReload) tile();
}

void TableView::boundsSizeDidChange(Size oldSize) {
    ScrollView::boundsSizeDidChange(oldSize);
    // Row widths follow the table's width and the delegate's heights may too, so a new width needs
    // a full rebuild. A change of height alone leaves the positions valid.
    if (oldSize.width != bounds().width()) reloadData();
}

// Brings the cells and section headers on screen into line with the current bounds. It works in
// three passes: drop rows that left, move or drop headers, then add what is missing.
void TableView::tile() {
    // The data source and delegate calls below may scroll the table or force a layout, which would
    // lead back here while the maps are being walked.
    if (mTiling) return;
    mTiling = true;
    auto self = std::static_pointer_cast<TableView>(shared_from_this());
    // The origin of the bounds is the content offset, so this is the visible window in the same
    // coordinates as the stored row tops.
    const Rect visible = bounds();
    auto ds = dataSource.lock();
    auto dl = tableDelegate.lock();
    // Rows that went out of sight go back to their pools first, so they can be reused at once.
    for (auto it = mVisible.begin(); it != mVisible.end();) {
        const IndexPath p = it->first;
        bool keep = p.section < int(mSections.size()) && p.row < int(mSections[p.section].rowTops.size());
        if (keep) {
            const auto& g = mSections[p.section];
            // Touching an edge doesn't count as visible. With a window from 100 to 580, a row from
            // 56 to 100 goes and one from 99 to 143 stays. The test that adds rows below uses the
            // same limits; if they differed, cells could be dropped and requested again on each
            // pass.
            keep = g.rowTops[p.row] < visible.maxY() && g.rowTops[p.row] + g.rowHeights[p.row] > visible.minY();
        }
        if (!keep) {
            it->second->removeFromSuperview();
            if (!it->second->reuseIdentifier().empty()) mReuse[it->second->reuseIdentifier()].push_back(it->second);
            it = mVisible.erase(it);
        } else {
            ++it;
        }
    }
    // A plain table's section header stays at the top while its section scrolls under it.
    auto headerY = [&](const SectionGeometry& g) {
        if (mStyle != TableViewStyle::Plain) return g.top;
        // Take a section from 100 to 500 with a header of 22 and no footer. At offset 50 the
        // header rests at 100; at 300 it is held at 300; at 490 the section's end holds it at 478,
        // so the next section pushes it out.
        return std::max(g.top, std::min(visible.minY(), g.bottom - g.footerHeight - g.headerHeight));
    };
    for (auto it = mHeaders.begin(); it != mHeaders.end();) {
        // The lookup needs no range check because ensureGeometry empties the header map whenever
        // it rebuilds the sections.
        const auto& g = mSections[it->first];
        const double y = headerY(g);
        if (!(y < visible.maxY() && y + g.headerHeight > visible.minY())) {
            it->second->removeFromSuperview();
            it = mHeaders.erase(it);
        } else {
            Rect f = it->second->frame();
            it->second->setFrame(Rect(f.x(), y, f.width(), f.height()));
            ++it;
        }
    }
    if (ds) {
        for (int s = 0; s < int(mSections.size()); ++s) {
            const auto& g = mSections[s];
            if (g.bottom <= visible.minY() || g.top >= visible.maxY()) continue;
            for (int r = 0; r < int(g.rowTops.size()); ++r) {
                const double top = g.rowTops[r], h = g.rowHeights[r];
                if (top >= visible.maxY() || top + h <= visible.minY()) continue;
                IndexPath p{s, r};
                auto found = mVisible.find(p);
                std::shared_ptr<TableViewCell> cell;
                if (found == mVisible.end()) {
                    ++mCellRequests;
                    // Requested only for a row that has no cell yet. The pools were refilled
                    // above, so the data source can dequeue a cell that has just scrolled off.
                    cell = ds->cellForRow(*this, p);
                    // A row without a cell isn't recorded, so it stays blank and is requested
                    // again at the next pass.
                    if (!cell) continue;
                    cell->tableViewForToolkit = self;
                    cell->groupedForToolkit = mStyle == TableViewStyle::Grouped;
                    // Recorded before the delegate hears of it, so indexPathForCell already finds
                    // the cell inside willDisplayCell.
                    mVisible[p] = cell;
                    cell->setFrame(Rect(rowX(), top, rowWidth(), h));
                    // Dequeued cells arrive unselected, so the table's own list restores the look
                    // of a selected row that scrolls back in.
                    cell->setSelected(std::find(mSelected.begin(), mSelected.end(), p) != mSelected.end());
                    if (dl) dl->willDisplayCell(*this, *cell, p);
                    // Index 0 keeps cells behind the section headers, which would otherwise be
                    // covered by rows scrolling under them.
                    insertSubview(cell, 0);
                } else {
                    found->second->setFrame(Rect(rowX(), top, rowWidth(), h));
                }
            }
            const double hy = headerY(g);
            if (g.headerHeight > 0 && hy < visible.maxY() && hy + g.headerHeight > visible.minY() && !mHeaders.count(s)) {
                // A view from the delegate comes first, then a label made from the title; with
                // neither, the header's height is left as an empty gap.
                ViewPtr hv = dl ? dl->viewForHeader(*this, s) : nullptr;
                if (!hv) {
                    const std::string title = ds->titleForHeader(*this, s);
                    if (!title.empty()) {
                        auto l = Label::create();
                        l->setText(mStyle == TableViewStyle::Grouped ? title : " " + title);
                        l->setFont(Font::boldSystem(mStyle == TableViewStyle::Grouped ? 17 : 18));
                        if (mStyle == TableViewStyle::Plain) {
                            l->setBackgroundColor(Color::rgb255(160, 170, 182, 0.9));
                            l->setTextColor(Color::whiteColor());
                        } else {
                            l->setBackgroundColor(Color::clear());
                            l->setTextColor(Color::rgb255(76, 86, 108));
                        }
                        hv = l;
                    }
                }
                if (hv) {
                    hv->setFrame(Rect(mStyle == TableViewStyle::Grouped ? 20 : 0, hy,
                                      mStyle == TableViewStyle::Grouped ? bounds().width() - 40 : bounds().width(), g.headerHeight));
                    mHeaders[s] = hv;
                    addSubview(hv);
                }
            }
        }
    }
    mTiling = false;
}

int TableView::numberOfSections() {
    ensureGeometry();
    return int(mSections.size());
}

int TableView::numberOfRows(int section) {
    ensureGeometry();
    if (section < 0 || section >= int(mSections.size())) return 0;
    return int(mSections[section].rowTops.size());
}

// Hands out the cell pooled last. The selected and highlighted states are cleared before
// prepareForReuse, so an override of it sees a neutral cell. A null result means that the pool has
// none and the caller has to make one.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = mReuse.find(identifier);
    if (it == mReuse.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->setSelected(false);
    cell->setHighlighted(false);
    cell->prepareForReuse();
    return cell;
}

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath path) {
    // Carries out a pending reload first, so the answer matches the current data. Rows out of view
    // have no cell and give null.
    layoutIfNeeded();
    auto it = mVisible.find(path);
    return it == mVisible.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    layoutIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [p, c] : mVisible) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    // The paths come from the same map in the same order as visibleCells, so the two lists match
    // index by index as long as nothing scrolls or reloads between the calls.
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [p, c] : mVisible) out.push_back(p);
    return out;
}

// Searches only the cells in place and forces no layout, so a cell already returned to a pool has
// no path.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) {
    for (auto& [p, c] : mVisible)
        if (c.get() == cell) return p;
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point pt) {
    ensureGeometry();
    for (int s = 0; s < int(mSections.size()); ++s) {
        const auto& g = mSections[s];
        for (int r = 0; r < int(g.rowTops.size()); ++r)
            if (pt.y >= g.rowTops[r] && pt.y < g.rowTops[r] + g.rowHeights[r]) return IndexPath{s, r};
    }
    return std::nullopt;
}

// The frame is in content coordinates and is known for rows out of view too. A path outside the
// table gives an empty rectangle, which scrollToRow relies on.
Rect TableView::rectForRow(IndexPath p) {
    ensureGeometry();
    if (p.section < 0 || p.section >= int(mSections.size())) return Rect();
    const auto& g = mSections[p.section];
    if (p.row < 0 || p.row >= int(g.rowTops.size())) return Rect();
    return Rect(rowX(), g.rowTops[p.row], rowWidth(), g.rowHeights[p.row]);
}

Rect TableView::rectForSection(int s) {
    ensureGeometry();
    if (s < 0 || s >= int(mSections.size())) return Rect();
    return Rect(0, mSections[s].top, bounds().width(), mSections[s].bottom - mSections[s].top);
}

// This is the header's resting place at the top of its section, not where a plain table currently
// holds it while scrolling.
Rect TableView::rectForHeader(int s) {
    ensureGeometry();
    if (s < 0 || s >= int(mSections.size())) return Rect();
    return Rect(0, mSections[s].top, bounds().width(), mSections[s].headerHeight);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (mSelected.empty()) return std::nullopt;
    // The list is in order of selection, so with several rows selected this is the one selected
    // earliest, not the topmost.
    return mSelected.front();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const { return mSelected; }

// Selects from code: the delegate isn't told, as those calls are made only for taps. The geometry
// is brought up to date first, because a pending reload would empty the map of cells that is
// searched here.
void TableView::selectRow(IndexPath path, bool animated, ScrollPosition pos) {
    ensureGeometry();
    if (!allowsMultipleSelection) {
        for (auto& p : std::vector<IndexPath>(mSelected))
            if (!(p == path)) {
                if (auto it = mVisible.find(p); it != mVisible.end()) it->second->setSelected(false, animated);
            }
        mSelected.clear();
    }
    // Keeps each path in the list at most once when a selected row is selected again.
    if (std::find(mSelected.begin(), mSelected.end(), path) == mSelected.end()) mSelected.push_back(path);
    if (auto it = mVisible.find(path); it != mVisible.end()) it->second->setSelected(true, animated);
    if (pos != ScrollPosition::None) scrollToRow(path, pos, animated);
}

void TableView::deselectRow(IndexPath path, bool animated) {
    mSelected.erase(std::remove(mSelected.begin(), mSelected.end(), path), mSelected.end());
    if (auto it = mVisible.find(path); it != mVisible.end()) it->second->setSelected(false, animated);
}

void TableView::scrollToRow(IndexPath path, ScrollPosition pos, bool animated) {
    Rect r = rectForRow(path);
    if (r.isEmpty()) return;
    const Rect b = bounds();
    Point o = b.origin;
    switch (pos) {
        // For a row from 440 to 484 in a table 400 high, Top gives 440, Middle 462 - 200 = 262 and
        // Bottom 84.
        case ScrollPosition::Top: o.y = r.y(); break;
        case ScrollPosition::Middle: o.y = r.midY() - b.height() / 2; break;
        case ScrollPosition::Bottom: o.y = r.maxY() - b.height(); break;
        case ScrollPosition::None: scrollRectToVisible(r, animated); return;
    }
    // A row near either end can't always reach the requested place, so the offset stops at the
    // nearest resting limit.
    o.y = std::clamp(o.y, minimumOffset().y, maximumOffset().y);
    setContentOffset(o, animated);
}

void TableView::setEditing(bool editing, bool animated) {
    mEditing = editing;
    for (auto& [p, c] : mVisible) c->setEditing(editing, animated);
}

// Runs the selection protocol for a finished tap: the delegate is asked first, then old selections
// are removed and reported, then the new one is made and reported. Each report follows the change
// it describes, so the delegate sees the updated selection.
void TableView::cellTappedForToolkit(TableViewCell* cell) {
    if (!allowsSelection) return;
    auto path = indexPathForCell(cell);
    if (!path) return;
    // Holds the table alive to the end of this method, even if a delegate call releases its last
    // other owner.
    auto keep = shared_from_this();
    auto dl = tableDelegate.lock();
    // The delegate may refuse with an empty result or name another row, so everything after this
    // uses the target, not the tapped path.
    std::optional<IndexPath> target = dl ? dl->willSelectRow(*this, *path) : path;
    if (!target) return;
    if (!allowsMultipleSelection) {
        // Walks a copy because deselectRow removes entries from the list itself.
        for (auto& p : std::vector<IndexPath>(mSelected)) {
            if (p == *target) continue;
            deselectRow(p);
            if (dl) dl->didDeselectRow(*this, p);
        }
    } else if (std::find(mSelected.begin(), mSelected.end(), *target) != mSelected.end()) {
        // With multiple selection, a tap on a selected row turns it off and ends there. With
        // single selection, such a tap reports didSelectRow again.
        deselectRow(*target);
        if (dl) dl->didDeselectRow(*this, *target);
        return;
    }
    selectRow(*target);
    if (dl) dl->didSelectRow(*this, *target);
}

}  // namespace ui
