// The graphics tests' software GL context, shared with the widget tests that render
// through the real draw pools.
#include "graphics/glcontext.cpp"
