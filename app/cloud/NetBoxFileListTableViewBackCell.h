/*
 * Declares a static row with no touch handling or file data of its own; a caller creates it
 * through initWithStyle and then calls makeUI to give it content.
 */
#pragma once
// NetBoxFileListTableViewBackCell: the row that leads back to the parent folder.
#include <memory>

#include "platform/ui/TableView.h"

class DottedLine;

class NetBoxFileListTableViewBackCell : public ui::TableViewCell {
public:
    static std::shared_ptr<NetBoxFileListTableViewBackCell> initWithStyle(ui::TableViewCellStyle style,
                                                                          const std::string& reuseIdentifier);
    using ui::TableViewCell::TableViewCell;
    std::string className() const override { return "NetBoxFileListTableViewBackCell"; }
    void makeUI();

    // Both stay null until makeUI has run.
    std::shared_ptr<DottedLine> mSeparateLine;
    ui::ViewPtr mBackgroundView;
};
