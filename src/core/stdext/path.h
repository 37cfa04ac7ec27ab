#pragma once
// Paths of files named inside other files.
#include <string>
#include <string_view>

namespace stdext {

// A file beginning with "/" is returned as it is; any other file is taken as
// relative to the directory of source (up to and including its last "/"). A
// source without a "/" throws stdext::string_error.
std::string resolve_path(std::string_view file, std::string_view source);

} // namespace stdext
