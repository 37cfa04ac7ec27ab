/*
 * Keeps one template effect per id and hands out clones of it, so what a holder does to its copy
 * leaves the template alone. Both register methods refuse a taken id before building anything, and
 * return the stored template itself, which the caller may go on setting up. Bad input is logged
 * and answered with null, never thrown.
 */
#include "game/things/attachedeffectmanager.h"

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "game/things/thingtypemanager.h"

AttachedEffectManager g_attachedEffects;

AttachedEffectPtr AttachedEffectManager::registerByThing(uint16_t id, const std::string& name, uint16_t thingId,
                                                         ThingCategory category)
{
    if (m_effects.contains(id)) {
        g_logger.error("AttachedEffectManager::registerByThing({}, {}): has already been registered.", id, name);
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->setId(id);
    effect->setThing(thingId, category);
    effect->setName(name);
    m_effects.emplace(id, effect);
    return effect;
}

AttachedEffectPtr AttachedEffectManager::registerByImage(uint16_t id, const std::string& name, const std::string& path,
                                                         bool smooth)
{
    if (m_effects.contains(id)) {
        g_logger.error("AttachedEffectManager::registerByImage({}, {}): has already been registered.", id, name);
        return nullptr;
    }
    // The resolved name serves the existence test only; setImage below receives the path as the
    // caller gave it.
    const std::string file = g_resources.guessFilePath(g_resources.resolvePath(path), "png");
    if (!g_resources.fileExists(file)) {
        g_logger.error("AttachedEffectManager::registerByImage({}, {}): Texture({}) not found.", id, name, path);
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->setImage(path, smooth);
    effect->setId(id);
    effect->setName(name);
    m_effects.emplace(id, effect);
    return effect;
}

AttachedEffectPtr AttachedEffectManager::getById(uint16_t id)
{
    const auto it = m_effects.find(id);
    if (it == m_effects.end()) {
        g_logger.error("AttachedEffectManager::getById({}): not found.", id);
        return nullptr;
    }
    const AttachedEffectPtr& effect = it->second;
    const ThingCategory category = effect->getCategory();
    // The thing id is tested at each request against the table as it stands then, so registration
    // does not depend on that table. The category is compared first because it selects the table;
    // a thing id of 0 skips the test.
    if (effect->getThingId() != 0 &&
        (category >= ThingLastCategory || effect->getThingId() >= g_things.getThingTypes(category).size())) {
        g_logger.error("AttachedEffectManager::getById({}): invalid thing with id {}.", id, effect->getThingId());
        return nullptr;
    }
    return effect->clone();
}
