#pragma once
// One surfaceless GLES 3 context on Mesa's software renderer for every graphics
// benchmark in the program, made current on the calling (benchmark) thread with the
// graphics context started; false when there is none.
bool benchGlReady();
