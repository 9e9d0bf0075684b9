#pragma once
#include <cstdint>
#include <memory>

namespace cloud {

class ICkRunner;

// Hears every real change of a runner's status (never a set to the same value).
class ICkRunnerStatusChangedListener {
public:
    virtual ~ICkRunnerStatusChangedListener() = default;
    virtual void onChanged(uint32_t status, uint32_t originalStatus, const std::shared_ptr<ICkRunner>& runner) = 0;
};

}  // namespace cloud
