/*
 * Joins paths as plain text: "." and ".." parts stay as written, and the disk is not consulted.
 */
#include "core/stdext/path.h"

#include "core/stdext/exception.h"

namespace stdext {

std::string resolve_path(std::string_view file, std::string_view source)
{
    if (file.starts_with('/'))
        return std::string(file);
    const auto slash = source.rfind('/');
    if (slash == std::string_view::npos)
        throw string_error(fmt::format("Invalid source path '{}' for file '{}'", source, file));
    // "x.png" named in "/a/b.txt" gives "/a/x.png".
    std::string path(source.substr(0, slash + 1));
    path += file;
    return path;
}

} // namespace stdext
