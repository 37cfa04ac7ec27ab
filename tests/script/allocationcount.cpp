// The script tests count each thread's heap allocations like the game tests: the
// same replacement of operator new, compiled into this program once.
#include "../game/allocationcount.cpp"
