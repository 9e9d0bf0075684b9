#pragma once
// MakeDirDelegate: told by the make-folder page after it has made the folder.
class MakeDirDelegate {
public:
    virtual ~MakeDirDelegate() = default;
    virtual void MakeDirSucceedCallBack() {}
};
