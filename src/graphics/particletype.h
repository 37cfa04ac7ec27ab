#pragma once
// How one particle looks and moves: a "Particle" node of a particle file.
#include <memory>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/size.h"

class QXMLNode;
class Texture;
class AnimatedTexture;

// A uniform value between a and b (either order) from the calling thread's
// engine: one engine output, its top 24 bits as the fraction.
float particleRandom(float a, float b);

class ParticleType
{
public:
    // Degrees in the files, radians in the fields.
    static constexpr float DegreesToRadians = 0.017453294f;

    // Reads the keys of a "Particle" node; throws on a value that does not convert
    // and when the colour count differs from the stop count.
    void load(const std::shared_ptr<QXMLNode>& node);

    std::string name;
    std::vector<Color> colors;
    std::vector<float> colorsStops;
    std::shared_ptr<Texture> texture;
    std::shared_ptr<AnimatedTexture> animatedTexture;
    int compositionMode = 0;
    Size startSize{32, 32};
    Size finalSize{32, 32};
    float minSizeMultiplier = 1.0f, maxSizeMultiplier = 1.0f;
    float minPositionRadius = 0.0f, maxPositionRadius = 3.0f;
    float minPositionAngle = 0.0f, maxPositionAngle = 360.0f;
    float minVelocity = 32.0f, maxVelocity = 64.0f;
    float minVelocityAngle = 0.0f, maxVelocityAngle = 360.0f;
    float minAcceleration = 32.0f, maxAcceleration = 64.0f;
    float minAccelerationAngle = 0.0f, maxAccelerationAngle = 360.0f;
    float minDuration = 0.0f, maxDuration = 10.0f;
    float ignorePhysicsAfter = -1.0f;

    // Limits of the particle step already reported for this type (one warning each).
    bool warnedSizeRate = false;
    bool warnedStepLimit = false;
    bool warnedLiveLimit = false;
};

using ParticleTypePtr = std::shared_ptr<ParticleType>;
