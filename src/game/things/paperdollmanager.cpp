/*
 * Stores outfit-layer templates with just their ids and resolves the look on the first successful
 * lookup, so registering needs no creature types to be loaded. Both calls hand out the stored
 * object itself, so a change made through it shows in later lookups.
 */
#include "game/things/paperdollmanager.h"

#include "core/logger.h"
#include "game/things/thingtypemanager.h"

PaperdollManager g_paperdolls;

PaperdollPtr PaperdollManager::registerPaperdoll(uint16_t id, uint16_t thingId)
{
    if (m_paperdolls.contains(id)) {
        g_logger.error("PaperdollManager::register({}, {}): has already been registered.", id, thingId);
        return nullptr;
    }
    auto paperdoll = std::make_shared<Paperdoll>(id, thingId);
    m_paperdolls.emplace(id, paperdoll);
    return paperdoll;
}

PaperdollPtr PaperdollManager::getById(uint16_t id)
{
    const auto it = m_paperdolls.find(id);
    if (it == m_paperdolls.end()) {
        g_logger.error("PaperdollManager::getById({}): not found.", id);
        return nullptr;
    }
    const PaperdollPtr& paperdoll = it->second;
    // Thing id 0 has no look to resolve and is returned as it is; a template already resolved
    // skips the store.
    if (paperdoll->getThingId() == 0 || paperdoll->getThingType())
        return paperdoll;
    if (paperdoll->getThingId() >= g_things.getThingTypes(ThingCategoryCreature).size()) {
        g_logger.error("PaperdollManager::getById({}): invalid thing with id {}.", id, paperdoll->getThingId());
        return nullptr;
    }
    paperdoll->setThingType(g_things.getThingType(paperdoll->getThingId(), ThingCategoryCreature));
    return paperdoll;
}
