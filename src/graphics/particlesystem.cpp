/*
 * Loads a system's emitters and affectors and runs it in fixed steps against the application
 * clock. An update turns the time passed into whole steps; each step runs emitters, then
 * affectors, then particles, so new particles get their first update in the step that made them.
 * Members that finish stay in their list until the next step erases them.
 */
#include "graphics/particlesystem.h"

#include <cmath>

#include "core/clock.h"
#include "core/qxmlnode.h"
#include "graphics/attractionaffector.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/gravityaffector.h"

ParticleSystem::ParticleSystem() : ParticleSystem(g_clock.seconds()) {}

ParticleSystem::ParticleSystem(float lastUpdateTime) : m_lastUpdateTime(lastUpdateTime) {}

void ParticleSystem::load(const std::shared_ptr<QXMLNode>& node)
{
    for (const auto& child : node->allChildren()) {
        if (!child || child->isNull())
            continue;
        const std::string& tag = child->tag();
        if (tag == "Emitter") {
            auto emitter = std::make_shared<ParticleEmitter>();
            emitter->load(child);
            m_emitters.push_back(std::move(emitter));
        } else if (tag.find("Affector") != std::string::npos) {
            ParticleAffectorPtr affector;
            if (tag == "GravityAffector")
                affector = std::make_shared<GravityAffector>();
            else if (tag == "AttractionAffector")
                affector = std::make_shared<AttractionAffector>();
            // A tag that contains Affector but names neither kind is skipped without an error.
            if (affector) {
                affector->load(child);
                m_affectors.push_back(std::move(affector));
            }
        }
    }
}

void ParticleSystem::update()
{
    const float now = g_clock.seconds();
    const float elapsed = now - m_lastUpdateTime;
    if (elapsed < Step)
        return;
    // Affectors alone don't keep a system alive, while a finished emitter still counts until a
    // step erases it.
    if (m_particles.empty() && m_emitters.empty()) {
        m_finished = true;
        return;
    }
    // The remainder stays owed: 0.05 s makes 3 steps of 0.0166 s and leaves about 0.0002 s for the
    // next update.
    m_lastUpdateTime = now - std::fmod(elapsed, Step);
    const int steps = static_cast<int>(std::floor(elapsed * 60.240963f));
    for (int i = 0; i < steps; ++i)
        step();
    // A frame drawn before these steps shows the system where it was: that frame
    // is painted again. One that did not draw it (its widget hidden or gone) is not.
    if (m_shown.exchange(false, std::memory_order_relaxed))
        g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

void ParticleSystem::step()
{
    for (auto it = m_emitters.begin(); it != m_emitters.end();) {
        if ((*it)->hasFinished()) {
            it = m_emitters.erase(it);
            continue;
        }
        // The emitter may append particles, never emitters: the iterator stays valid.
        (*it)->update(*this);
        ++it;
    }
    for (auto it = m_affectors.begin(); it != m_affectors.end();) {
        if ((*it)->hasFinished()) {
            it = m_affectors.erase(it);
            continue;
        }
        (*it)->step();
        ++it;
    }
    for (auto it = m_particles.begin(); it != m_particles.end();) {
        Particle& particle = **it;
        if (particle.finished) {
            it = m_particles.erase(it);
            continue;
        }
        // Called whether or not the affector is active, and also in the step that finishes it.
        // Running before the particle's update lets a velocity change act on this step's movement.
        for (const auto& affector : m_affectors)
            affector->updateParticle(particle, Step);
        particle.update();
        ++it;
    }
}
