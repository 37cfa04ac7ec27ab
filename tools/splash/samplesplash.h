#pragma once
// The sample's splash: a dark rounded panel, the game's name spelled out letter by
// letter, a bar that fills, and a two-note chime. Everything is computed here, the
// same bytes on every run, so the file kept in the repository can be checked
// against what this writes.
#include <vector>

#include "splashfile.h"

namespace splash {

struct SampleSplash
{
    int width = 0;
    int height = 0;
    int fps = 0;
    std::vector<Bytes> canvases; // each frame's whole canvas, in order
    Bytes sound;                 // WAVE image
};

SampleSplash sampleSplash();
// The splash file of sampleSplash().
Bytes sampleSplashFile();

} // namespace splash
