/*
 * Keeps the named effect and particle types and moves the running effects along. Importing fills
 * the two registries, creating an effect builds its systems from a registered type and puts it on
 * the running list, and polling updates those systems and removes what has ended.
 */
#include "graphics/particlemanager.h"

#include "core/logger.h"
#include "core/qxmldocument.h"
#include "core/resourcemanager.h"

ParticleManager g_particles;

bool ParticleManager::importParticle(const std::string& file)
{
    const std::string path = g_resources.guessFilePath(file, "qxps");
    try {
        const auto doc = QXMLDocument::parse(path);
        for (const auto& node : doc->allChildren()) {
            if (!node || node->isNull())
                continue;
            if (node->tag() == "Effect") {
                auto type = std::make_shared<ParticleEffectType>();
                type->load(node);
                // Replacing an entry leaves running effects alone: they hold the old type by
                // shared pointer.
                m_effectTypes[type->getName()] = type;
            } else if (node->tag() == "Particle") {
                auto type = std::make_shared<ParticleType>();
                type->load(node);
                m_particleTypes[type->name] = type;
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Could not load particles file {}: {}", path, e.what());
        return false;
    }
}

ParticleEffectPtr ParticleManager::createEffect(const std::string& name)
{
    try {
        auto effect = std::make_shared<ParticleEffect>();
        const auto it = m_effectTypes.find(name);
        // An unknown name passes an empty type, whose exception ends up in the same handler as
        // loading errors. The effect joins the list only after loading succeeded.
        effect->load(it != m_effectTypes.end() ? it->second : nullptr);
        m_effects.push_back(effect);
        return effect;
    } catch (const std::exception& e) {
        g_logger.error("Failed to create effect '{}': {}", name, e.what());
        return nullptr;
    }
}

ParticleTypePtr ParticleManager::getParticleType(const std::string& name) const
{
    const auto it = m_particleTypes.find(name);
    return it != m_particleTypes.end() ? it->second : nullptr;
}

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
            // Removal takes several polls: an update marks the system finished, the next poll
            // erases it, and an effect left without systems goes on the poll after that.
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
