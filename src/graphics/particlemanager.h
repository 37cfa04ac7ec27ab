#pragma once
// The particle registries and the running effects (g_particles). Logic thread.
#include <list>
#include <memory>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "graphics/particleeffect.h"
#include "graphics/particleeffecttype.h"
#include "graphics/particletype.h"

class ParticleManager
{
public:
    using EffectTypes = absl::flat_hash_map<std::string, ParticleEffectTypePtr>;

    // Reads a particle file (".qxps" added when the name lacks it): its "Effect"
    // and "Particle" nodes in order, each replacing an entry of the same name.
    // An error is logged and ends the import (false); what was stored before stays.
    bool importParticle(const std::string& file);

    // A new running effect of the named type, or empty (the failure logged).
    ParticleEffectPtr createEffect(const std::string& name);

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
    const EffectTypes& getEffectsTypes() const { return m_effectTypes; }
    ParticleTypePtr getParticleType(const std::string& name) const;

private:
    std::list<ParticleEffectPtr> m_effects;
    EffectTypes m_effectTypes;
    absl::flat_hash_map<std::string, ParticleTypePtr> m_particleTypes;
};

extern ParticleManager g_particles;
