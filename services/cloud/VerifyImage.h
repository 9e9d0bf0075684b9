#pragma once
// The verify-code picture: the code's characters drawn large with a little noise, as PNG.
#include <string>

namespace cloudsvc {

std::string verifyCodePng(const std::string& code);

}  // namespace cloudsvc
