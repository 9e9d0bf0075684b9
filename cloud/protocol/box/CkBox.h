#pragma once
// The base of every cloud request object ("box"): a runner whose future is a data loader.
// runBox() queues it on the box manager (five at a time) and answers the task id; cancelBox()
// stops it, which cancels its loader: nothing is delivered and the listener hears nothing.
//
// A service method stores its listener and user data, makes a loader (createDataLoader,
// createJsonLoader, createXmlLoader), configures it, sets the box as target (setTargetOf) and
// the loader as future, and returns runBox(self). The handler then calls takeLoader(), reads
// the codes (getStatusCodeFromParseResult for XML replies), calls its listener, and finally
// sets the status succeeded or failed, which lets the box go.
//
// Boxes are made, started, answered and cancelled on one thread (the main thread).
#include <any>
#include <cstdint>
#include <memory>

#include "cloud/loader/CkDataLoader.h"
#include "cloud/loader/CkJsonLoader.h"
#include "cloud/loader/CkXmlLoader.h"
#include "cloud/scheduler/CkRunner.h"

namespace cloud {

class CkBox : public CkRunner {
public:
    static uint32_t runBox(const std::shared_ptr<CkBox>& box);
    static void cancelBox(uint32_t taskId);
    static std::shared_ptr<CkDataLoader> createDataLoader();
    static std::shared_ptr<CkJsonLoader> createJsonLoader();
    static std::shared_ptr<CkXmlLoader> createXmlLoader();
    // Status of an XML reply: -1 without Vantrel/Command or without a readable status; posts
    // "app_session_expire" before it answers 403.
    static int32_t getStatusCodeFromParseResult(const CkDataLoaderResult& result);
    // Return code of a JSON reply: the result code when not 0, else "rtn" (-1 when missing); 11
    // tells the session listener.
    static int32_t getRtnCodeFromParseResult(const CkDataLoaderResult& result);

    bool stop() override;
    bool pause() override { return false; }
    bool resume() override { return false; }

    const std::any& getUserData() const { return mUserData; }
    void setUserData(std::any userData) { mUserData = std::move(userData); }

    std::any mUserData;

protected:
    // Points loader's delivery at handler, on this box (held by the loader until delivery).
    template <class Self>
    void setTargetOf(const std::shared_ptr<CkDataLoader>& loader,
                     void (Self::*handler)(const std::shared_ptr<CkDataLoaderResult>&)) {
        auto self = std::static_pointer_cast<Self>(shared_from_this());
        loader->setTarget(self, [self, handler](const std::shared_ptr<CkDataLoaderResult>& r) { ((*self).*handler)(r); });
    }
    // Lets the current loader go and clears the future; first thing of every handler.
    void takeLoader();
    // The task id as the listener sees it.
    int32_t taskId() { return static_cast<int32_t>(getRunnerId()); }
};

}  // namespace cloud
