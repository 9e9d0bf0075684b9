#pragma once
// Helpers shared by the task records and the controller.
#include <string>

// Queues the 80x60 thumbnail of a finished transferred file (files that are no picture give
// nothing). Never blocks.
void queueTransferThumbnail(const std::string& localPath);
