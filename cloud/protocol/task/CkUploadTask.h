#pragma once
// An upload the upload manager runs, in three phases: the "add_file" commit (is a body needed,
// and where does it go), the streamed body POST with the transfer's ten cookies, and status
// queries every 4 seconds until the service reports the file complete (node status 4) or
// failed. While it waits for the queries the task is verifying and frees its running place.
//
// The listener hears exactly one outcome on the starting thread (0 or a failure code: the
// loader's code, the reply's status, the commit action's status, the POST's HTTP status, or -1
// for no answer within 150 queries, an unreadable query reply, or another node status). The
// session values are copied when the task is made. stop() at any point cancels the request
// under way and withdraws a pending query; nobody is called afterwards.
//
// The body goes only to a configured cloud host: a commit that names any other upload URL
// fails the task with -1.
#include <memory>
#include <mutex>
#include <string>

#include "cloud/loader/CkDataLoaderResult.h"
#include "cloud/protocol/task/CkUploader.h"
#include "cloud/protocol/task/ICkUploadListenner.h"

namespace cloud {

class CkXmlLoader;

class CkUploadTask : public CkUploader {
public:
    static constexpr double kQueryIntervalSeconds = 4.0;
    static constexpr int32_t kMaxQueries = 150;

    CkUploadTask(std::shared_ptr<CkTaskInfo> taskInfo, std::string url, std::string localPath,
                 std::shared_ptr<ICkUploadListenner> listener);

    bool start() override;
    bool stop() override;
    void setListener(std::shared_ptr<ICkUploadListenner> listener);

    void addFile();
    void onAddFile(const std::shared_ptr<CkDataLoaderResult>& result);
    void setCookies(CkUrlLoader& loader) override;
    void queryFile();
    void onQueryFile(const std::shared_ptr<CkDataLoaderResult>& result);

    void onUploadError(int32_t code) override;
    void onFinishUpload() override;

    // A status query is scheduled and not yet sent (starting thread only).
    bool isWaitingForQuery() const { return mQueryScheduled; }

    int32_t mQueryCount = 0;
    std::string mRemotePath;
    std::string mVantrelSessionId;
    std::string mMemberSessionId;
    std::string mPeerId;
    std::string mUserId;
    std::string mNodeId;
    std::string mTransactionId;
    std::string mGcid;
    std::string mCid;
    uint64_t mFileSize = 0;

private:
    std::shared_ptr<ICkUploadListenner> listener();
    void report(int32_t code);
    void fail(int32_t code);
    void scheduleQuery();
    std::shared_ptr<CkXmlLoader> makeCommandLoader(const std::string& document,
                                                   void (CkUploadTask::*handler)(const std::shared_ptr<CkDataLoaderResult>&));
    std::shared_ptr<CkUploadTask> uploadSelf() { return std::static_pointer_cast<CkUploadTask>(shared_from_this()); }

    std::mutex mListenerMutex;
    std::shared_ptr<ICkUploadListenner> mUploaderListenner;
    std::shared_ptr<CkXmlLoader> mCommandLoader;  // starting thread only
    bool mQueryScheduled = false;
};

}  // namespace cloud
