#include "graphics/particlesystem.h"

#include "core/clock.h"

ParticleSystem::ParticleSystem() : ParticleSystem(g_clock.seconds()) {}

ParticleSystem::ParticleSystem(float lastUpdateTime) : m_lastUpdateTime(lastUpdateTime) {}

void ParticleSystem::update()
{
    const float elapsed = g_clock.seconds() - m_lastUpdateTime;
    if (elapsed < Step)
        return;
    // Without particles and emitters there is nothing left to run.
    m_finished = true;
}
