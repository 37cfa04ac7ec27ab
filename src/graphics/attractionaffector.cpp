/*
 * Changes a particle's velocity along the line between it and a fixed point, and damps it. load
 * reads the settings from the node's children, where missing tags keep their defaults;
 * updateParticle applies them for the elapsed time.
 */
#include "graphics/attractionaffector.h"

#include <cmath>

#include "core/qxmlnode.h"
#include "graphics/particle.h"

void AttractionAffector::load(const std::shared_ptr<QXMLNode>& node)
{
    ParticleAffector::load(node);
    for (const auto& child : node->allChildren()) {
        if (!child || child->isNull())
            continue;
        const std::string& tag = child->tag();
        if (tag == "position")
            position = child->value<Point>();
        else if (tag == "acceleration")
            acceleration = child->value<float>();
        else if (tag == "velocity-reduction-percent")
            reduction = child->value<float>();
        else if (tag == "repelish")
            repelish = child->value<bool>();
    }
}

void AttractionAffector::updateParticle(Particle& particle, float elapsedTime)
{
    if (!active)
        return;
    const float dx = static_cast<float>(position.x) - particle.position.x;
    // Taken the other way round from dx: a particle at y = 30 with the point at y = 10 gains
    // positive vertical velocity.
    const float dy = particle.position.y - static_cast<float>(position.y);
    const float d = std::sqrt(dx * dx + dy * dy);
    // At the point itself there is no direction, and the division below would be by zero.
    if (d == 0.0f)
        return;
    const float c = repelish ? -elapsedTime : elapsedTime;
    particle.velocity.x += dx / d * acceleration * c;
    // reduction is a percentage per unit of time: 50 over 0.1 takes off 5 percent.
    particle.velocity.x -= particle.velocity.x * reduction * (elapsedTime * 0.01f);
    particle.velocity.y += dy / d * acceleration * c;
    particle.velocity.y -= particle.velocity.y * reduction * (elapsedTime * 0.01f);
}
