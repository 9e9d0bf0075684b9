/*
 * Implements the page factories by forwarding each call to the class of the page concerned and
 * returning the result as a ScreenPtr. Callers thus depend on the TimeLinePages header and not on
 * the page classes.
 */
#include "app/timeline/TimeLinePages.h"

#include "app/cloud/TakePhotoUpload.h"
#include "app/timeline/FileListViewController.h"
#include "app/timeline/MovieListViewController.h"
#include "app/timeline/NotesViewController.h"
#include "app/viewers/PhotoViewer.h"
#include "cloud/protocol/model/BatchRecord.h"
#include "platform/ui/ViewController.h"

namespace TimeLinePages {

// The record is handed on unchecked, as in the other factories here, so how a null one is treated
// is up to the page class.
ScreenPtr photoViewerWithBatchRecord(const std::shared_ptr<cloud::NetdiskBatchRecord>& batch) {
    return PhotoViewer::photoViewerWithBatchRecord(batch);
}

ScreenPtr photoViewerWithLocalPathList(const std::vector<std::string>& paths, const std::string& currentPath) {
    return PhotoViewer::photoViewerWithLocalPathList(paths, currentPath);
}

ScreenPtr movieListWithBatchRecord(const std::shared_ptr<cloud::NetdiskBatchRecord>& batch) {
    return MovieListViewController::initWithBatchRecord(batch);
}

// Spider records can open the movie and file lists, while batch records can open the photo viewer
// as well.
ScreenPtr movieListWithSpiderRecord(const SpiderRecordPtr& record) {
    return MovieListViewController::initWithSpiderRecord(record);
}

ScreenPtr fileListWithBatchRecord(const std::shared_ptr<cloud::NetdiskBatchRecord>& batch) {
    return FileListViewController::initWithBatchRecord(batch);
}

ScreenPtr fileListWithSpiderRecord(const SpiderRecordPtr& record) {
    return FileListViewController::initWithSpiderRecord(record);
}

ScreenPtr notesEditor() { return NotesViewController::create(); }

ScreenPtr takePhotoUpload() { return TakePhotoUpload::create(); }

}  // namespace TimeLinePages
