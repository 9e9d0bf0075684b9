#pragma once
// FileListViewController: the pushed list of the files of one timeline entry as narrow name rows
// (FileShowCell), for a cloud batch or a stored LAN task; see BatchFileListViewController.
#include <memory>

#include "app/timeline/BatchFileListViewController.h"

class FileListViewController : public BatchFileListViewController {
public:
    static std::shared_ptr<FileListViewController> initWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record);
    static std::shared_ptr<FileListViewController> initWithSpiderRecord(const SpiderRecordPtr& record);
    std::string className() const override { return "FileListViewController"; }

protected:
    const char* countWord() const override { return "个文件"; }
    double rowHeight() const override { return 75; }
    bool hidesEmptyCloudList() const override { return false; }
    std::shared_ptr<ui::TableViewCell> fileRow(ui::TableView& tv, size_t index) override;
};
