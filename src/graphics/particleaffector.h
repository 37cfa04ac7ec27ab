#pragma once
// Changes the velocities of a system's particles while it is active.
#include <memory>

#include "core/point.h"

class QXMLNode;
class Particle;

class ParticleAffector
{
public:
    virtual ~ParticleAffector() = default;
    // Reads the delay and duration keys, then draws both once between their bounds.
    virtual void load(const std::shared_ptr<QXMLNode>& node);
    virtual void updateParticle(Particle& particle, float elapsedTime) = 0;

    // One step of the affector's own clock (the system's step b).
    void step();

    bool hasFinished() const { return finished; }
    bool isActive() const { return active; }

    bool finished = false;
    bool active = false;
    float delay = 0.0f;
    float duration = 0.0f;
    float elapsedTime = 0.0f;
};

using ParticleAffectorPtr = std::shared_ptr<ParticleAffector>;
