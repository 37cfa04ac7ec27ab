#pragma once
// The game tests' program counts the heap allocations (operator new) of each thread:
// the replacement lives in allocationcount.cpp, once for the whole program, so that a
// test can tell what a steady frame allocates.
#include <cstdint>

namespace testalloc {

// Whether allocations are counted: not under the address sanitizer, whose own
// operator new the libraries it loads call directly, so a replacement here would pair
// its allocations with the wrong release. The tests that count skip there.
bool counting();

// operator new calls made by the calling thread so far.
uint64_t threadCount();

} // namespace testalloc
