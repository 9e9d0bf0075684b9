// The service's modules: each adds its portal commands and HTTP routes. Add one line per module.
#include "services/cloud/CloudService.h"

namespace cloudsvc {

void installDiskModule(CloudService& service);

void installModules(CloudService& service) {
    (void)service;
    installDiskModule(service);
}

}  // namespace cloudsvc
