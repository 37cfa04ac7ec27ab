#pragma once
// Creates particles of one type in bursts at a point of its system.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/point.h"
#include "graphics/particletype.h"

class QXMLNode;
class ParticleSystem;

class ParticleEmitter
{
public:
    // At most this many bursts, and this many particles, come out of one emitter
    // in one step (bursts past it are dropped, not carried over); a system holds
    // at most MaxLiveParticles particles. A file asking for more gets one warning
    // per particle type and limit.
    static constexpr int MaxParticlesPerStep = 1000;
    static constexpr size_t MaxLiveParticles = 10000;

    // Reads an "Emitter" node; throws when its particle type is not registered.
    void load(const std::shared_ptr<QXMLNode>& node);
    // One step: emits the bursts that are due into the system's particles.
    void update(ParticleSystem& system);

    bool hasFinished() const { return m_finished; }

    Point position;
    float duration = -1.0f;
    float delay = 0.0f;
    float elapsedTime = 0.0f;
    float burstRate = 1.0f;
    int64_t currentBurst = 0;
    int burstCount = 32;
    ParticleTypePtr particleType;

private:
    bool m_finished = false;
    bool m_active = false;
};

using ParticleEmitterPtr = std::shared_ptr<ParticleEmitter>;
