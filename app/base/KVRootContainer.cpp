/*
 * Casts the root controller across to the KVRootContainer interface; the result is null if it does
 * not implement it.
 */
#include "app/base/KVRootContainer.h"

#include "app/base/KQUIManager.h"
#include "platform/ui/ViewController.h"

std::shared_ptr<KVRootContainer> KVRootContainer::shared() {
    return std::dynamic_pointer_cast<KVRootContainer>(KQUIManager::rootController());
}
