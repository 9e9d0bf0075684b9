#pragma once
#include <optional>
#include <string>
#include "app/shell/TwoLayerViewController.h"
class NetBoxUploadViewController : public TwoLayerViewController {
public:
    std::string className() const override { return "NetBoxUploadViewController"; }
    void setMFolderPath(const std::string& p) { mFolderPath = p; }
    std::optional<std::string> mFolderPath;
};
