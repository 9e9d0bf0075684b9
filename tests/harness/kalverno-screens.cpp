// kalverno-screens: the application exactly as kalverno starts it (same delegate, root container,
// engines and hosts), with one screen of the transfer road opened on top at start, for the
// journeys of tests whose screens have no entry in the application yet (the send picker and the
// device panel are opened by screens of other parts). Test support only; it is not installed.
//   kalverno-screens [kalverno options] --picker FILE...   the send picker with these files
//   kalverno-screens [kalverno options] --panel            the device list panel on a plain page
#include <signal.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/base/KQUIManager.h"
#include "app/base/TwoLayerViewController.h"
#include "app/root/AppDelegate.h"
#include "app/transfer/TransferSendDevListViewPlugController.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/host/Host.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::string socketPath, screen;
    std::vector<std::string> files;
    std::vector<char*> hostArgs{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--home" && i + 1 < argc) {
            core::AppHome::setPath(argv[++i]);
        } else if (a.rfind("--headless=", 0) == 0) {
            socketPath = a.substr(11);
        } else if (a == "--manual-clock") {
            hostArgs.push_back(argv[i]);
        } else if (a == "--picker") {
            screen = "picker";
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) files.push_back(argv[++i]);
        } else if (a == "--panel") {
            screen = "panel";
        } else {
            std::cerr << "kalverno-screens: unknown option " << a << "\n";
            return 2;
        }
    }
    host::Options options = host::parseOptions(int(hostArgs.size()), hostArgs.data());
    options.headless = true;
    options.socketPath = socketPath.empty() ? core::AppHome::tmp() + "/kalverno.sock" : socketPath;

    // Both run once the application has launched, in this order.
    std::shared_ptr<TransferSendDevListViewPlugController> panel;
    core::RunLoop::main().post([screen, files, &panel] {
        auto nav = KQUIManager::mainNavigationController();
        if (!nav) return;
        if (screen == "picker") {
            auto picker = TransferSendListDevViewPlugController::init();
            auto request = std::make_shared<SendFilesDictionary>();
            request->localFileList = files;
            picker->startPushView(request);
            nav->pushViewController(picker, false);
        } else if (screen == "panel") {
            auto page = ui::makeController<TwoLayerViewController>();
            nav->pushViewController(page, false);
            panel = TransferSendDevListViewPlugController::init();
            auto v = panel->view();
            v->setFrame({50, 0, 270, 460});
            page->view()->addSubview(v);
            panel->OutsideviewWillAppear();
        }
    });
    core::RunLoop::main().post([options] {
        ui::Renderer::renderScreen(1.0);
        core::Value ready = {{"event", "ready"}, {"home", core::AppHome::path()}, {"first_frame_ms", 0}};
        ready["socket"] = options.socketPath;
        std::cout << ready.dump() << std::endl;
    });
    const int rc = host::runApplication(std::make_shared<AppDelegate>(), options);
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(rc);
}
