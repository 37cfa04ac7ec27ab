#pragma once
// Every heap allocation of the game benchmark program is counted (the replacement
// operator new lives in allocationcounter.cpp, once for the whole program).
#include <cstdint>

namespace benchalloc {

// Allocations made by every thread so far.
uint64_t count();
// Allocations made by the calling thread so far.
uint64_t threadCount();

} // namespace benchalloc
