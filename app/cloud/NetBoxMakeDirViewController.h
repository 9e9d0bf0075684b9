#pragma once
// NetBoxMakeDirViewController: asks for a folder name and makes the folder in the net box under
// mFilePath; on success it tells its (weakly held) MakeDirDelegate, so that the browser lists
// again, and leaves. Leaving at any time cancels the request and drops its answer. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/base/TwoLayerViewController.h"
#include "cloud/protocol/FileListener.h"

class MakeDirDelegate;
namespace ui {
class Button;
class TextField;
}  // namespace ui

class NetBoxMakeDirViewController : public TwoLayerViewController, public cloud::FileListener {
public:
    static constexpr int kNameLimit = 60;
    std::string className() const override { return "NetBoxMakeDirViewController"; }
    void viewDidLoad() override;
    void viewDidUnload() override;

    void folderNameDidChange();
    void commit();
    void makeDir(const std::string& name);
    void makeDirRet(const std::optional<std::string>& path, int32_t retCode, const std::any& userData,
                    int32_t taskId) override;
    void exit();
    void backgroundTap();
    void setMFilePath(const std::optional<std::string>& p) { mFilePath = p; }
    void setMDelegate(const std::weak_ptr<MakeDirDelegate>& d) { mDelegate = d; }

    std::shared_ptr<ui::TextField> mFolderNameField;
    int32_t mFolderNameSize = 0;
    std::shared_ptr<ui::Button> mCommitBtn;
    std::optional<std::string> mFilePath;
    std::weak_ptr<MakeDirDelegate> mDelegate;
    int32_t mRequestId = -1;
};
