#include "graphics/particlemanager.h"

ParticleManager g_particles;

void ParticleManager::removeEffect(const ParticleEffectPtr& effect) { m_effects.remove(effect); }

void ParticleManager::poll()
{
    for (auto it = m_effects.begin(); it != m_effects.end();) {
        auto& systems = (*it)->getSystems();
        if (systems.empty()) {
            it = m_effects.erase(it);
            continue;
        }
        for (auto system = systems.begin(); system != systems.end();) {
            if ((*system)->hasFinished()) {
                system = systems.erase(system);
            } else {
                (*system)->update();
                ++system;
            }
        }
        ++it;
    }
}

void ParticleManager::terminate()
{
    m_effects.clear();
    m_effectTypes.clear();
    m_particleTypes.clear();
}
