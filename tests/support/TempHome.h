#pragma once
// A private app home for one test: a fresh temporary folder made the process's home, removed
// (with everything in it) when the test ends. Settings overrides and the manual clock are reset too.
#include <string>

namespace kvtest {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// A free TCP port on 127.0.0.1 at the time of the call.
int freeTcpPort();

}  // namespace kvtest
