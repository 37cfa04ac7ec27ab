#pragma once
// Pulls particles along one direction.
#include "graphics/particleaffector.h"

class GravityAffector : public ParticleAffector
{
public:
    void load(const std::shared_ptr<QXMLNode>& node) override;
    void updateParticle(Particle& particle, float elapsedTime) override;

    float angle = 4.7123895f; // down the screen
    float gravity = 9.8f;
};
