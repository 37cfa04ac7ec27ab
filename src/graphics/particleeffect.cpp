/*
 * Builds an effect's particle systems from the node kept by its type and draws their particles.
 * Drawing also flags each system as shown, which the system reads after its next steps to decide
 * on a repaint.
 */
#include "graphics/particleeffect.h"

#include <algorithm>

#include "core/qxmlnode.h"
#include "core/stdext/exception.h"
#include "graphics/animatedtexture.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/particleeffecttype.h"
#include "graphics/texture.h"

void ParticleEffect::load(const std::shared_ptr<ParticleEffectType>& type)
{
    if (!type)
        throw stdext::exception("effect type not found");
    for (const auto& child : type->getNode()->allChildren()) {
        if (!child || child->isNull() || child->tag() != "System")
            continue;
        auto system = std::make_shared<ParticleSystem>();
        system->load(child);
        m_systems.push_back(std::move(system));
    }
    // Set only after the systems have loaded; a throw above leaves the effect without a type.
    m_effectType = type;
}

void ParticleEffect::render() const
{
    for (const auto& system : m_systems) {
        system->markShown();
        for (const auto& particle : system->getParticles()) {
            if (!particle->texture) {
                g_drawPools.addFilledRect(particle->rect, particle->color);
                continue;
            }
            g_drawPools.setCompositionMode(particle->compositionMode, true);
            std::shared_ptr<Texture> texture = particle->texture;
            // The index is held to the last frame: with 4 frames, an index of 6 draws frame 3. An
            // animation without frames keeps the particle's own texture.
            if (const auto& animated = particle->animatedTexture; animated && animated->getFrameCount() > 0)
                texture = animated->getFrame(std::min<size_t>(animated->getCurrentFrame(), animated->getFrameCount() - 1));
            if (texture)
                g_drawPools.addTexturedRect(particle->rect, texture,
                                            Rect(0, 0, texture->getWidth(), texture->getHeight()),
                                            particle->color);
        }
    }
}
