#pragma once
// One packet waiting to go out on the pairing connection: a text (sent as UTF-8 with its
// terminating zero byte) or a block of bytes.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Bytes.h"

class MessageCell;
using MessageCellPtr = std::shared_ptr<MessageCell>;

class MessageCell {
public:
    static MessageCellPtr text(std::string message) {
        auto cell = std::make_shared<MessageCell>();
        cell->Message = std::move(message);
        return cell;
    }
    static MessageCellPtr data(core::Bytes bytes) {
        auto cell = std::make_shared<MessageCell>();
        cell->Data = std::move(bytes);
        cell->isData = 1;
        return cell;
    }

    std::string Message;
    core::Bytes Data;
    int32_t isData = 0;  // 0 a text packet, 1 a data packet
};
