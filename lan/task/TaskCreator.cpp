#include "lan/task/TaskCreator.h"

void queueTransferThumbnail(const std::string& localPath) {
    (void)localPath;
}
