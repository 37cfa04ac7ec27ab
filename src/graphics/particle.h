#pragma once
// One live particle, advanced in steps of 0.0166 seconds by its system.
#include <memory>
#include <vector>

#include "core/color.h"
#include "core/point.h"
#include "core/rect.h"
#include "core/size.h"

class Texture;
class AnimatedTexture;

class Particle
{
public:
    static constexpr float Step = 0.0166f;

    // One step: colour, size, physics (until the cut-off), rectangle, age.
    void update();

    std::vector<Color> colors;
    std::vector<float> colorsStops;
    std::shared_ptr<Texture> texture;
    std::shared_ptr<AnimatedTexture> animatedTexture;
    TPoint<float> position;
    TPoint<float> velocity; // y points up on the screen
    TPoint<float> acceleration;
    Rect rect;
    Color color = Color::white;
    Size size{-1, -1};
    Size startSize;
    Size finalSize;
    float duration = 0.0f;
    float ignorePhysicsAfter = -1.0f;
    float elapsedTime = 0.0f;
    int compositionMode = 0;
    bool finished = false;
};

using ParticlePtr = std::shared_ptr<Particle>;
