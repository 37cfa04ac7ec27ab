/*
 * Reads a direction and a strength from a node and, while the affector is active, adds that pull
 * times the elapsed time to a particle's velocity.
 */
#include "graphics/gravityaffector.h"

#include <cmath>

#include "core/qxmlnode.h"
#include "graphics/particle.h"
#include "graphics/particletype.h"

void GravityAffector::load(const std::shared_ptr<QXMLNode>& node)
{
    ParticleAffector::load(node);
    for (const auto& child : node->allChildren()) {
        if (!child || child->isNull())
            continue;
        // The node's angle is turned into radians, which cos and sin expect; a missing tag leaves
        // its field unchanged.
        if (child->tag() == "angle")
            angle = child->value<float>() * ParticleType::DegreesToRadians;
        else if (child->tag() == "gravity")
            gravity = child->value<float>();
    }
}

void GravityAffector::updateParticle(Particle& particle, float elapsedTime)
{
    if (!active)
        return;
    const float k = elapsedTime * gravity;
    particle.velocity.x += std::cos(angle) * k;
    particle.velocity.y += std::sin(angle) * k;
}
