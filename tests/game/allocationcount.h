#pragma once
// Every heap allocation of the game test program is counted (the replacement
// operator new lives in allocationcount.cpp, once for the whole program), so a
// test can check that a steady path allocates nothing.
#include <cstdint>

namespace testalloc {

// Allocations made by the calling thread so far.
uint64_t threadCount();

} // namespace testalloc
