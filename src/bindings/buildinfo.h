#pragma once
// Facts about the build, fixed when this file is compiled.
#include <string>

namespace buildinfo {
std::string compiler();
// "Mmm dd yyyy", the day padded with a blank below 10.
std::string date();
std::string type();
std::string arch();
} // namespace buildinfo
