#pragma once
// The particle registries and the running effects (g_particles). Logic thread.
#include <list>
#include <memory>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "graphics/particleeffect.h"

class ParticleEffectType;
class ParticleType;

class ParticleManager
{
public:
    // Appends an effect to the running list.
    void addEffect(const ParticleEffectPtr& effect) { m_effects.push_back(effect); }
    // Removes every entry of the effect from the running list.
    void removeEffect(const ParticleEffectPtr& effect);

    // One advance of the running effects, in list order: an effect without systems
    // leaves the list; otherwise a finished system is erased (the others keep their
    // order) and every other one is updated.
    void poll();

    // Empties the running effects and both registries.
    void terminate();

    const std::list<ParticleEffectPtr>& getEffects() const { return m_effects; }

private:
    std::list<ParticleEffectPtr> m_effects;
    absl::flat_hash_map<std::string, std::shared_ptr<ParticleEffectType>> m_effectTypes;
    absl::flat_hash_map<std::string, std::shared_ptr<ParticleType>> m_particleTypes;
};

extern ParticleManager g_particles;
