/*
 * Gives a test its own app home by pointing the process-wide home path at a new temporary folder,
 * and resets shared state when the object goes. As that state is global, only one TempHome should
 * exist at a time.
 */
#include "TempHome.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"

namespace kvtest {

TempHome::TempHome() {
    char tmpl[] = "/tmp/kalverno-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    mPath = tmpl;
    core::AppHome::setPath(mPath);
}

TempHome::~TempHome() {
    // The shared objects are reset while the home still exists; the folder is deleted last.
    core::RunLoop::main().clearForTesting();
    core::Clock::reset();
    core::Settings::instance().resetForTesting();
    core::AppHome::setPath("");
    core::files::removeItem(mPath);
}

int freeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose, and getsockname() reads the choice back. Closing the socket
    // releases the port, so the caller should bind it soon.
    a.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

}  // namespace kvtest
