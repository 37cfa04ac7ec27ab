/*
 * Wraps the C++ ABI's demangler and falls back to the given name when demangling fails; a null
 * name gives an empty text.
 */
#include "core/stdext/demangle.h"

#include <cstdlib>
#include <memory>
#include <string_view>

#include <cxxabi.h>

namespace stdext {

std::string demangle_name(const char* mangledName)
{
    if (!mangledName)
        return {};
    int status = 0;
    // The demangler returns a buffer from malloc, so it must be released with free, not delete.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangledName, nullptr, nullptr, &status), &std::free);
    std::string name = (status == 0 && demangled) ? std::string(demangled.get()) : std::string(mangledName);
    for (const std::string_view keyword : {"class ", "struct "}) {
        if (std::string_view(name).starts_with(keyword)) {
            name.erase(0, keyword.size());
            // At most one keyword is removed, and only from the very front.
            break;
        }
    }
    return name;
}

} // namespace stdext
