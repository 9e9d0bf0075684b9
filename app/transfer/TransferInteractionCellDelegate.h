#pragma once
// What a row of the per-device conversation asks of the conversation that shows it, apart from
// both so that the row and the conversation need not include each other.
#include <string>
#include <vector>

class TransferInteractionCell;

class TransferInteractionCellDelegate {
public:
    virtual ~TransferInteractionCellDelegate() = default;
    // Whether the check may change to the new state.
    virtual bool transferInteractionCellWillChangeSelectionStatus(TransferInteractionCell& cell, bool status) {
        return true;
    }
    // A failed send retried from its row: the conversation sends the file again.
    virtual void sendFileWithPaths(const std::vector<std::string>& paths) {}
};
