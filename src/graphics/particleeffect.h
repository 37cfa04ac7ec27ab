#pragma once
// A running particle effect: the particle systems built from its effect type.
// Logic thread (drawn by the task that draws its widget, which the logic thread
// joins before it polls again).
#include <memory>
#include <vector>

#include "graphics/particlesystem.h"

class ParticleEffectType;

class ParticleEffect
{
public:
    // Builds one system per "System" child of the type's node; throws
    // "effect type not found" for an empty type and the systems' loading errors.
    void load(const std::shared_ptr<ParticleEffectType>& type);

    // Records the particles into the current draw pool, whose transform the caller
    // has moved to the effect's origin.
    void render() const;

    void addSystem(ParticleSystemPtr system) { m_systems.push_back(std::move(system)); }
    std::vector<ParticleSystemPtr>& getSystems() { return m_systems; }
    const std::vector<ParticleSystemPtr>& getSystems() const { return m_systems; }
    const std::shared_ptr<ParticleEffectType>& getEffectType() const { return m_effectType; }

private:
    std::vector<ParticleSystemPtr> m_systems;
    std::shared_ptr<ParticleEffectType> m_effectType;
};

using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
