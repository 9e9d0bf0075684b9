#pragma once
// MovieListViewController: the pushed list of the videos of one timeline entry as large picture rows
// (MovieShowCell), for a cloud batch or a stored LAN task; see BatchFileListViewController.
#include <memory>

#include "app/timeline/BatchFileListViewController.h"

class MovieListViewController : public BatchFileListViewController {
public:
    static std::shared_ptr<MovieListViewController> initWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record);
    static std::shared_ptr<MovieListViewController> initWithSpiderRecord(const SpiderRecordPtr& record);
    std::string className() const override { return "MovieListViewController"; }

protected:
    const char* countWord() const override { return "个影片"; }
    double rowHeight() const override { return 243; }
    bool hidesEmptyCloudList() const override { return true; }
    std::shared_ptr<ui::TableViewCell> fileRow(ui::TableView& tv, size_t index) override;
};
