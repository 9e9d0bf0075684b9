#pragma once
// host::ScreenDirectory: screens the headless host opens by name ({"cmd":"navigate","screen":NAME}),
// so that a journey reaches a screen directly. The application registers one opener per name;
// the opener makes the screen and presents it where the application would (it knows the
// navigation stack, the host does not). Main thread only.
#include <functional>
#include <string>
#include <vector>

namespace host {

// Answers false when it could not present the screen (no stack yet).
using ScreenOpener = std::function<bool()>;

// A second registration under a name replaces the first; a null opener removes it.
void registerScreen(const std::string& name, ScreenOpener opener);
// False for a name nobody registered, else what its opener answers.
bool openScreen(const std::string& name);
std::vector<std::string> registeredScreens();

}  // namespace host
