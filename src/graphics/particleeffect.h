#pragma once
// A running particle effect: the particle systems built from its effect type.
// Logic thread (drawn by the task that draws its widget, which the logic thread
// joins before it polls again).
#include <memory>
#include <vector>

#include "graphics/particlesystem.h"

class ParticleEffect
{
public:
    void addSystem(ParticleSystemPtr system) { m_systems.push_back(std::move(system)); }
    std::vector<ParticleSystemPtr>& getSystems() { return m_systems; }
    const std::vector<ParticleSystemPtr>& getSystems() const { return m_systems; }

private:
    std::vector<ParticleSystemPtr> m_systems;
};

using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
