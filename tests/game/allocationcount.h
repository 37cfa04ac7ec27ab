#pragma once
// The game tests' program counts the heap allocations (operator new) of each thread:
// the replacement lives in allocationcount.cpp, once for the whole program, so that a
// test can tell what a steady frame allocates.
#include <cstdint>

namespace testalloc {

// operator new calls made by the calling thread so far.
uint64_t threadCount();

} // namespace testalloc
