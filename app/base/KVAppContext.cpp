/*
 * Finds the application delegate as a KVAppContext and reads the network status through it.
 */
#include "app/base/KVAppContext.h"

#include "platform/ui/Application.h"

std::shared_ptr<KVAppContext> KVAppContext::shared() { return ui::Application::shared().delegateAs<KVAppContext>(); }

int32_t KVAppContext::currentNetStatus() {
    auto context = shared();
    return context ? context->getCurNetStatus() : 0;
}
