#pragma once
// ui::TableView and ui::TableViewCell: rows in sections on a scroll view, plain or grouped.
//
// The data source is asked for counts on reload and for cells only for the rows that show
// (plus none beyond); cells that scroll out are kept by reuse identifier and handed back by
// dequeueReusableCell. reloadData is applied at the next layout (or at once by any query that
// needs it). A tap on a row (no drag) asks willSelectRow, deselects the old row (single
// selection), selects the new one and tells didSelectRow. Data source and delegate are held
// weakly. Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"

namespace ui {

class Label;
class ImageView;
class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    bool operator==(const IndexPath&) const = default;
    auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class CellAccessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class CellSelectionStyle { None, Blue, Gray };
enum class CellSeparatorStyle { None, SingleLine, SingleLineEtched };
enum class ScrollPosition { None, Top, Middle, Bottom };

class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});
    ~TableViewCell() override;
    static std::shared_ptr<TableViewCell> create(TableViewCellStyle style = TableViewCellStyle::Default,
                                                 const std::string& reuseIdentifier = {}) {
        return make<TableViewCell>(style, reuseIdentifier);
    }
    std::string className() const override { return "TableViewCell"; }
    void didCreate() override;

    const std::string& reuseIdentifier() const { return mReuseIdentifier; }
    TableViewCellStyle style() const { return mStyle; }
    // Subviews of a cell go into its content view.
    const ViewPtr& contentView() const { return mContentView; }
    // Made on first use and put into the content view.
    std::shared_ptr<Label> textLabel();
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();

    ViewPtr backgroundView() const { return mBackgroundView; }
    void setBackgroundView(const ViewPtr& v);
    ViewPtr selectedBackgroundView() const { return mSelectedBackgroundView; }
    void setSelectedBackgroundView(const ViewPtr& v);
    CellAccessory accessoryType() const { return mAccessory; }
    void setAccessoryType(CellAccessory a) { mAccessory = a; setNeedsLayout(); }
    ViewPtr accessoryView() const { return mAccessoryView; }
    void setAccessoryView(const ViewPtr& v);
    CellSelectionStyle selectionStyle = CellSelectionStyle::Blue;
    double indentationLevel = 0;

    bool isSelected() const { return mSelected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return mHighlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return mEditing; }
    virtual void setEditing(bool editing, bool animated = false) { mEditing = editing; }
    // Called when the cell is handed out again by dequeueReusableCell.
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    void draw(gfx::Canvas& canvas, Rect rect) override;
    bool drawsOnlyInsideFrame() const override { return true; }
    void touchesBegan(const std::vector<Touch>& t) override;
    void touchesEnded(const std::vector<Touch>& t) override;
    void touchesCancelled(const std::vector<Touch>& t) override;
    bool selectedForDump() const override { return mSelected; }

    // ---- toolkit side ----
    std::weak_ptr<TableView> tableViewForToolkit;
    bool groupedForToolkit = false;

private:
    void updateSelectionLook();
    TableViewCellStyle mStyle;
    std::string mReuseIdentifier;
    ViewPtr mContentView;
    std::shared_ptr<Label> mTextLabel;
    std::shared_ptr<Label> mDetailTextLabel;
    std::shared_ptr<ImageView> mImageView;
    ViewPtr mBackgroundView;
    ViewPtr mSelectedBackgroundView;
    ViewPtr mDefaultSelectedBackground;
    CellAccessory mAccessory = CellAccessory::None;
    ViewPtr mAccessoryView;
    bool mSelected = false;
    bool mHighlighted = false;
    bool mEditing = false;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView& tv) { return 1; }
    virtual int numberOfRows(TableView& tv, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView& tv, IndexPath path) = 0;
    virtual std::string titleForHeader(TableView& tv, int section) { return {}; }
    virtual std::string titleForFooter(TableView& tv, int section) { return {}; }
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // A negative answer means "not answered": the table's own value is used.
    virtual double heightForRow(TableView& tv, IndexPath path) { return -1; }
    virtual double heightForHeader(TableView& tv, int section) { return -1; }
    virtual double heightForFooter(TableView& tv, int section) { return -1; }
    virtual ViewPtr viewForHeader(TableView& tv, int section) { return nullptr; }
    virtual ViewPtr viewForFooter(TableView& tv, int section) { return nullptr; }
    // The row to select instead (nullopt: none).
    virtual std::optional<IndexPath> willSelectRow(TableView& tv, IndexPath path) { return path; }
    virtual void didSelectRow(TableView& tv, IndexPath path) {}
    virtual void didDeselectRow(TableView& tv, IndexPath path) {}
    virtual void willDisplayCell(TableView& tv, TableViewCell& cell, IndexPath path) {}
    virtual void accessoryButtonTapped(TableView& tv, IndexPath path) {}
};

class TableView : public ScrollView {
public:
    explicit TableView(Rect frame = Rect(), TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;
    static std::shared_ptr<TableView> create(Rect frame = Rect(), TableViewStyle style = TableViewStyle::Plain) {
        return make<TableView>(frame, style);
    }
    std::string className() const override { return "TableView"; }
    TableViewStyle style() const { return mStyle; }

    std::weak_ptr<TableViewDataSource> dataSource;
    void setDataSource(const std::shared_ptr<TableViewDataSource>& d) { dataSource = d; reloadData(); }
    std::weak_ptr<TableViewDelegate> tableDelegate;
    // Also becomes the scroll delegate.
    void setTableDelegate(const std::shared_ptr<TableViewDelegate>& d);

    double rowHeight = 44;
    double sectionHeaderHeight = 22;
    double sectionFooterHeight = 22;
    CellSeparatorStyle separatorStyle = CellSeparatorStyle::SingleLine;
    Color separatorColor = Color::rgb255(224, 224, 224);
    bool allowsSelection = true;
    bool allowsMultipleSelection = false;

    ViewPtr tableHeaderView() const { return mHeaderView; }
    void setTableHeaderView(const ViewPtr& v);
    ViewPtr tableFooterView() const { return mFooterView; }
    void setTableFooterView(const ViewPtr& v);

    void reloadData();
    void reloadRows(const std::vector<IndexPath>& paths) { reloadData(); }
    void insertRows(const std::vector<IndexPath>& paths, bool animated = false) { reloadData(); }
    void deleteRows(const std::vector<IndexPath>& paths, bool animated = false) { reloadData(); }
    void reloadSections() { reloadData(); }
    void beginUpdates() {}
    void endUpdates() { reloadData(); }

    int numberOfSections();
    int numberOfRows(int section);
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    // The cell showing the row (nullptr when the row is not visible).
    std::shared_ptr<TableViewCell> cellForRow(IndexPath path);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell);
    std::optional<IndexPath> indexPathForRowAtPoint(Point p);
    Rect rectForRow(IndexPath path);
    Rect rectForSection(int section);
    Rect rectForHeader(int section);

    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    void selectRow(IndexPath path, bool animated = false, ScrollPosition pos = ScrollPosition::None);
    void deselectRow(IndexPath path, bool animated = false);
    void scrollToRow(IndexPath path, ScrollPosition pos, bool animated);
    bool isEditing() const { return mEditing; }
    void setEditing(bool editing, bool animated = false);

    void layoutSubviews() override;
    // How many times the data source was asked for a cell (tests).
    int cellRequestsForTesting() const { return mCellRequests; }

    // ---- toolkit side: a cell was tapped ----
    void cellTappedForToolkit(TableViewCell* cell);

protected:
    void didScroll() override;
    void boundsSizeDidChange(Size oldSize) override;

private:
    struct SectionGeometry {
        double top = 0, headerHeight = 0, footerHeight = 0;
        std::vector<double> rowTops;
        std::vector<double> rowHeights;
        double bottom = 0;
    };
    void ensureGeometry();
    void tile();
    double rowX() const;
    double rowWidth() const;

    TableViewStyle mStyle;
    bool mNeedsReload = true;
    std::vector<SectionGeometry> mSections;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> mVisible;
    std::map<int, ViewPtr> mHeaders;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> mReuse;
    std::vector<IndexPath> mSelected;
    ViewPtr mHeaderView;
    ViewPtr mFooterView;
    bool mEditing = false;
    int mCellRequests = 0;
    bool mTiling = false;
};

}  // namespace ui
