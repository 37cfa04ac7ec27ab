#include "soundbench.h"

#include <cstdlib>

namespace soundbench {

namespace {

// The library picks its back end at its first device call: no output for benchmarks.
const bool s_nullBackend = [] {
    setenv("ALSOFT_DRIVERS", "null", 0);
    return true;
}();

} // namespace

} // namespace soundbench
