/*
 * Answers nullptr from every page maker, which pushScreen ignores, so a tap that relies on one of
 * these screens opens nothing.
 */
#include "app/timeline/TimeLinePages.h"

#include "cloud/protocol/model/BatchRecord.h"
#include "platform/ui/ViewController.h"

namespace TimeLinePages {

ScreenPtr photoViewerWithBatchRecord(const std::shared_ptr<cloud::NetdiskBatchRecord>&) { return nullptr; }

ScreenPtr photoViewerWithLocalPathList(const std::vector<std::string>&, const std::string&) { return nullptr; }

ScreenPtr movieListWithBatchRecord(const std::shared_ptr<cloud::NetdiskBatchRecord>&) { return nullptr; }

ScreenPtr movieListWithSpiderRecord(const SpiderRecordPtr&) { return nullptr; }

// SingleImageCell tests this answer itself: with nullptr it goes on to openCloudFile instead of
// stopping.
ScreenPtr fileListWithBatchRecord(const std::shared_ptr<cloud::NetdiskBatchRecord>&) { return nullptr; }

ScreenPtr fileListWithSpiderRecord(const SpiderRecordPtr&) { return nullptr; }

ScreenPtr notesEditor() { return nullptr; }

ScreenPtr takePhotoUpload() { return nullptr; }

}  // namespace TimeLinePages
