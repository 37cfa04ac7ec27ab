#include "graphics/particleemitter.h"

#include <cmath>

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
    if (!particleType)
        throw QXMLException(node, "emitter didn't provide a valid particle type");
}

void ParticleEmitter::update(ParticleSystem& system)
{
    elapsedTime += Particle::Step;
    if (duration > 0.0f && elapsedTime >= duration + delay) {
        m_finished = true;
        return;
    }
    if (!m_active) {
        if (elapsedTime <= delay)
            return;
        m_active = true;
    }

    const int next = static_cast<int>(std::floor((elapsedTime - delay) * burstRate)) + 1;
    const ParticleType& type = *particleType;
    for (int burst = currentBurst; burst < next; ++burst) {
        const float r = particleRandom(type.minPositionRadius, type.maxPositionRadius);
        const float theta = particleRandom(type.minPositionAngle, type.maxPositionAngle);
        const TPoint<float> origin(static_cast<float>(position.x + static_cast<int>(std::cos(theta) * r)),
                                   static_cast<float>(position.y + static_cast<int>(std::sin(theta) * r)));
        for (int i = 0; i < burstCount; ++i) {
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
            particle->startSize = Size(static_cast<int>(type.startSize.width() * m),
                                       static_cast<int>(type.startSize.height() * m));
            particle->finalSize = Size(static_cast<int>(type.finalSize.width() * m),
                                       static_cast<int>(type.finalSize.height() * m));
            particle->ignorePhysicsAfter = type.ignorePhysicsAfter;
            particle->colors = type.colors;
            particle->colorsStops = type.colorsStops;
            particle->compositionMode = type.compositionMode;
            particle->texture = type.texture;
            particle->animatedTexture = type.animatedTexture;
            system.addParticle(std::move(particle));
        }
    }
    currentBurst = next;
}
