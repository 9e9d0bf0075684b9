#pragma once
// The timeline module's one entry for tests and trials: batches put on an account's timeline as
// they stand, with the times given (the admin route "/_admin/timeline" does the same over HTTP).
#include <string>

#include <nlohmann/json.hpp>

namespace cloudsvc {

class CloudService;

// batches: [{"batch_id", "class" (memo, audio, netdisk, webfavo), "batch_time" (seconds; now when
// missing), "attrs": {name: text}, "files": [cloud paths]}]; a batch of the same id is replaced.
// Answers how many were put, -1 when the list is not a list.
int seedTimeline(CloudService& svc, const std::string& userId, const nlohmann::json& batches);

}  // namespace cloudsvc
