// The service's modules: each adds its portal commands and HTTP routes. Add one line per module.
#include "services/cloud/CloudService.h"

namespace cloudsvc {

void installDiskModule(CloudService& service);
void installTimelineModule(CloudService& service);
void installPipeModule(CloudService& service);
void installFeedbackModule(CloudService& service);

void installModules(CloudService& service) {
    (void)service;
    installDiskModule(service);
    installTimelineModule(service);
    installPipeModule(service);
    installFeedbackModule(service);
}

}  // namespace cloudsvc
