#pragma once
// Pulls particles towards a point, or pushes them away from it (repelish).
#include "graphics/particleaffector.h"

class AttractionAffector : public ParticleAffector
{
public:
    void load(const std::shared_ptr<QXMLNode>& node) override;
    void updateParticle(Particle& particle, float elapsedTime) override;

    Point position;
    float acceleration = 32.0f;
    float reduction = 0.0f;
    bool repelish = false;
};
