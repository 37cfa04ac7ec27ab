#pragma once
// One particle system of a running effect: emitters, affectors and live particles,
// advanced by the logic thread in fixed steps of 0.0166 seconds (the remainder
// below one step carries over to the next update).
#include <atomic>
#include <list>
#include <memory>

#include "graphics/particle.h"
#include "graphics/particleaffector.h"
#include "graphics/particleemitter.h"

class QXMLNode;

class ParticleSystem : public std::enable_shared_from_this<ParticleSystem>
{
public:
    static constexpr float Step = Particle::Step;

    ParticleSystem(); // last update now
    explicit ParticleSystem(float lastUpdateTime); // seconds of the application clock

    // Reads a "System" node: its emitters and the two known affector kinds.
    void load(const std::shared_ptr<QXMLNode>& node);

    // Advances the system when at least one step has passed since the last update,
    // and asks for the interface to be painted again when the system was drawn since
    // the last such request: a system nobody shows (its widget hidden) moves on
    // without making the window redraw.
    void update();

    // Called by whoever draws the system into a frame, from any recording thread.
    void markShown() const { m_shown.store(true, std::memory_order_relaxed); }

    void addParticle(ParticlePtr particle) { m_particles.push_back(std::move(particle)); }
    void addEmitter(ParticleEmitterPtr emitter) { m_emitters.push_back(std::move(emitter)); }
    void addAffector(ParticleAffectorPtr affector) { m_affectors.push_back(std::move(affector)); }

    bool hasFinished() const { return m_finished; }
    float getLastUpdateTime() const { return m_lastUpdateTime; }
    const std::list<ParticlePtr>& getParticles() const { return m_particles; }
    const std::list<ParticleEmitterPtr>& getEmitters() const { return m_emitters; }
    const std::list<ParticleAffectorPtr>& getAffectors() const { return m_affectors; }

private:
    void step();

    bool m_finished = false;
    float m_lastUpdateTime;
    mutable std::atomic<bool> m_shown{false};
    std::list<ParticlePtr> m_particles;
    std::list<ParticleEmitterPtr> m_emitters;
    std::list<ParticleAffectorPtr> m_affectors;
};

using ParticleSystemPtr = std::shared_ptr<ParticleSystem>;
