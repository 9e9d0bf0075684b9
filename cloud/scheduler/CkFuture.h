#pragma once
// The plain future: run() does nothing, cancel() only raises the flag. Subclasses do the work
// and look at isCancelled() before they report, so that a cancelled job reports nothing.
#include <atomic>

#include "cloud/scheduler/ICkFuture.h"

namespace cloud {

class CkFuture : public ICkFuture {
public:
    void run() override {}
    void cancel() override { mIsCancelled = true; }
    bool isCancelled() override { return mIsCancelled.load(); }

    std::atomic<bool> mIsCancelled{false};
};

}  // namespace cloud
