#pragma once
// What a tile of the all-pictures grid asks of the grid that holds it, apart from both so that
// the tile and the grid need not include each other.
#include <optional>
#include <string>

class SmallPhotoCellDelegate {
public:
    virtual ~SmallPhotoCellDelegate() = default;
    // The picture the tile at index shows; nothing past the end of the list.
    virtual std::optional<std::string> getLocalPathAtIndex(int index) const = 0;
    // In an edit mode a tap selects; otherwise it opens the picture in the viewer.
    virtual bool isEditMode() const = 0;
    virtual bool isSelectedAtIndex(int index) const = 0;
    // Whether the selection changed (the grid may refuse it).
    virtual bool tryToSetSelect(bool selected, int index) = 0;
    virtual void noteSlideToIndex(int index) = 0;
};
