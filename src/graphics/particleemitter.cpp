/*
 * Turns elapsed time into bursts of particles. Loading reads the settings and resolves the
 * particle type by name; each update ages the emitter, works out how many bursts have come due,
 * applies the limits and appends particles with randomly drawn values to the system. The type can
 * be shared between emitters and also holds the flags that keep warnings from repeating.
 */
#include "graphics/particleemitter.h"

#include <algorithm>
#include <cmath>

#include "core/logger.h"
#include "core/qxmlexception.h"
#include "core/qxmlnode.h"
#include "graphics/particle.h"
#include "graphics/particlemanager.h"
#include "graphics/particlesystem.h"

void ParticleEmitter::load(const std::shared_ptr<QXMLNode>& node)
{
    for (const auto& child : node->allChildren()) {
        if (!child || child->isNull())
            continue;
        const std::string& tag = child->tag();
        if (tag == "position")
            position = child->value<Point>();
        else if (tag == "duration")
            duration = child->value<float>();
        else if (tag == "delay")
            delay = child->value<float>();
        else if (tag == "burst-rate")
            burstRate = child->value<float>();
        else if (tag == "burst-count")
            burstCount = child->value<int>();
        else if (tag == "particle-type")
            particleType = g_particles.getParticleType(child->value());
    }
    // The type must be registered before an effect using it is created. The order of nodes within
    // a particle file doesn't matter, since an effect is built later from the stored node.
    if (!particleType)
        throw QXMLException(node, "emitter didn't provide a valid particle type");
}

void ParticleEmitter::update(ParticleSystem& system)
{
    elapsedTime += Particle::Step;
    // A duration of 0 or less emits without end. The step that reaches the end emits nothing, and
    // the system erases the emitter on its next step.
    if (duration > 0.0f && elapsedTime >= duration + delay) {
        m_finished = true;
        return;
    }
    if (!m_active) {
        if (elapsedTime <= delay)
            return;
        m_active = true;
    }

    // The bursts due so far, counted in a wide integer: a huge rate or a long
    // run cannot overflow it.
    const double due = std::floor((elapsedTime - delay) * burstRate) + 1.0;
    // With a rate of 0 or more, the first burst is due as soon as the emitter is active. A rate of
    // 2 at 0.75 s past the delay gives floor(1.5) + 1 = 2. A NaN adds no burst, and the clamp
    // keeps the cast inside int64_t.
    const int64_t next = std::isnan(due) ? currentBurst : static_cast<int64_t>(std::clamp(due, -9.0e18, 9.0e18));
    // Needs a type: load guarantees one, while an emitter set up by hand must be given its own.
    ParticleType& type = *particleType;

    const size_t live = system.getParticles().size();
    // Taking the minimum first keeps the unsigned subtraction from wrapping when the system
    // already holds more than the limit.
    const size_t liveRoom = MaxLiveParticles - std::min(live, MaxLiveParticles);
    const size_t room = std::min<size_t>(MaxParticlesPerStep, liveRoom);
    const int64_t bursts = next > currentBurst ? next - currentBurst : 0;
    const double wanted = static_cast<double>(bursts) * std::max(burstCount, 0);
    if ((bursts > MaxParticlesPerStep || wanted > MaxParticlesPerStep) && !type.warnedStepLimit) {
        type.warnedStepLimit = true;
        g_logger.warning("particle type '{}': {} bursts of {} particles are due in one step; at most {} bursts and {} "
                         "particles are made per step",
                         type.name, bursts, burstCount, MaxParticlesPerStep, MaxParticlesPerStep);
    }
    if (wanted > static_cast<double>(liveRoom) && !type.warnedLiveLimit) {
        type.warnedLiveLimit = true;
        g_logger.warning("particle type '{}': a system holds at most {} particles; further ones are dropped", type.name,
                         MaxLiveParticles);
    }

    // Counts across bursts, so the cap applies to the whole step: 3 bursts of 400 with room for
    // 1000 make 400, 400 and 200.
    size_t made = 0;
    const int64_t last = currentBurst + std::min<int64_t>(bursts, MaxParticlesPerStep);
    for (int64_t burst = currentBurst; burst < last; ++burst) {
        // One origin is drawn per burst and shared by its particles, offset from the position by
        // whole pixels.
        const float r = particleRandom(type.minPositionRadius, type.maxPositionRadius);
        const float theta = particleRandom(type.minPositionAngle, type.maxPositionAngle);
        const TPoint<float> origin(
            static_cast<float>(static_cast<double>(position.x) + std::trunc(std::cos(theta) * r)),
            static_cast<float>(static_cast<double>(position.y) + std::trunc(std::sin(theta) * r)));
        for (int i = 0; i < burstCount && made < room; ++i, ++made) {
            auto particle = std::make_shared<Particle>();
            particle->duration = particleRandom(type.minDuration, type.maxDuration);
            const float v = particleRandom(type.minVelocity, type.maxVelocity);
            const float phi = particleRandom(type.minVelocityAngle, type.maxVelocityAngle);
            const float a = particleRandom(type.minAcceleration, type.maxAcceleration);
            const float psi = particleRandom(type.minAccelerationAngle, type.maxAccelerationAngle);
            const float m = particleRandom(type.minSizeMultiplier, type.maxSizeMultiplier);
            particle->position = origin;
            particle->velocity = TPoint<float>(std::cos(phi) * v, std::sin(phi) * v);
            particle->acceleration = TPoint<float>(std::cos(psi) * a, std::sin(psi) * a);
            // One multiplier scales both sides at both ends, so the proportions hold apart from
            // whole-pixel cutting: 1.5 turns 32 by 20 into 48 by 30.
            const auto side = [m](int length) { return Particle::wholeWithin(length * m, Particle::MaxSide); };
            particle->startSize = Size(side(type.startSize.width()), side(type.startSize.height()));
            particle->finalSize = Size(side(type.finalSize.width()), side(type.finalSize.height()));
            // Only a particle that outlives its first step ever grows or shrinks.
            const bool changes = !(particle->duration >= 0.0f && particle->duration <= Particle::Step);
            if (!type.warnedSizeRate && changes &&
                (Particle::sizeRateLimited(particle->startSize.width(), particle->finalSize.width(),
                                           particle->duration) ||
                 Particle::sizeRateLimited(particle->startSize.height(), particle->finalSize.height(),
                                           particle->duration))) {
                type.warnedSizeRate = true;
                g_logger.warning("particle type '{}': a duration of {} s changes its size faster than {} pixels per "
                                 "second; the change is limited to that",
                                 type.name, particle->duration, Particle::MaxSizeRate);
            }
            particle->ignorePhysicsAfter = type.ignorePhysicsAfter;
            // Each particle needs its own copies because its update erases the colours and stops
            // it has passed.
            particle->colors = type.colors;
            particle->colorsStops = type.colorsStops;
            particle->compositionMode = type.compositionMode;
            particle->texture = type.texture;
            particle->animatedTexture = type.animatedTexture;
            system.addParticle(std::move(particle));
        }
    }
    // Moving on to next, even when fewer bursts were made, is what drops the excess.
    currentBurst = next;
}
