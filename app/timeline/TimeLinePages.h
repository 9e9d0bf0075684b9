#pragma once
// TimeLinePages: the screens the timeline and its rows open but other parts of the application
// build: the photo viewers of a batch, the movie and file lists of a batch, the memo editor and
// the camera upload page. The makers are defined with the root of the application
// (TimeLinePageMakers.cpp), the one room that sees every screen, so that the timeline includes
// none of them. A maker that answers nullptr means the screen is not there: the tap that would
// open it then does nothing. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "app/timeline/SpiderRecord.h"

namespace cloud {
class NetdiskBatchRecord;
}
namespace ui {
class ViewController;
}

namespace TimeLinePages {

using ScreenPtr = std::shared_ptr<ui::ViewController>;

// The paging photo viewer of a cloud batch's pictures.
ScreenPtr photoViewerWithBatchRecord(const std::shared_ptr<cloud::NetdiskBatchRecord>& batch);
// The paging photo viewer over local pictures, opened at currentPath.
ScreenPtr photoViewerWithLocalPathList(const std::vector<std::string>& paths, const std::string& currentPath);
// The movie list of a cloud batch or of a LAN task.
ScreenPtr movieListWithBatchRecord(const std::shared_ptr<cloud::NetdiskBatchRecord>& batch);
ScreenPtr movieListWithSpiderRecord(const SpiderRecordPtr& record);
// The file list of a cloud batch or of a LAN task.
ScreenPtr fileListWithBatchRecord(const std::shared_ptr<cloud::NetdiskBatchRecord>& batch);
ScreenPtr fileListWithSpiderRecord(const SpiderRecordPtr& record);
// A new memo editor.
ScreenPtr notesEditor();
// A new camera upload page.
ScreenPtr takePhotoUpload();

}  // namespace TimeLinePages
