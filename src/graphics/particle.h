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

    // Limits that keep what a particle file asks for inside whole-pixel values: a
    // side changes by at most MaxSizeRate pixels per second (a tiny duration
    // would ask for more), no side is longer than MaxSide, and a rectangle's
    // corner stays within MaxCoordinate of the effect's origin.
    static constexpr int MaxSizeRate = 1'000'000;
    static constexpr int MaxSide = 1'000'000;
    static constexpr int MaxCoordinate = 1'000'000'000;

    // The size change per second of one side, whole pixels toward zero, within
    // MaxSizeRate; 0 when the duration gives no number.
    static int sizeRate(int startSide, int finalSide, float duration);
    // Whether sizeRate had to be limited for these values.
    static bool sizeRateLimited(int startSide, int finalSide, float duration);
    // A float value as a whole number toward zero, kept within -limit..limit
    // (0 for a value that is not a number).
    static int wholeWithin(double value, int limit);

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
