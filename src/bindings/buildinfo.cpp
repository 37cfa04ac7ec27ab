/*
 * Turns the compiler's predefined macros into strings, testing for clang first because clang
 * defines __GNUC__ too; the build type follows NDEBUG alone.
 */
#include "bindings/buildinfo.h"

namespace buildinfo {

std::string compiler()
{
#if defined(__clang__)
    return "clang " __clang_version__;
#elif defined(__GNUC__)
    return "gcc " __VERSION__;
#else
    return "unknown";
#endif
}

std::string date() { return __DATE__; }

std::string type()
{
#ifdef NDEBUG
    return "RelWithDebInfo";
#else
    return "Debug";
#endif
}

std::string arch() { return "x64"; }

} // namespace buildinfo
