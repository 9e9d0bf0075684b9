#pragma once
// The work of a runner: a cancellable job. Loaders, transfers and thumbnail fetches are futures;
// a runner calls run() when it starts or resumes and cancel() when it stops or pauses.
namespace cloud {

class ICkFuture {
public:
    virtual ~ICkFuture() = default;
    virtual void run() = 0;
    virtual void cancel() = 0;
    virtual bool isCancelled() = 0;
};

}  // namespace cloud
