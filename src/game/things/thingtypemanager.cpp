#include "game/things/thingtypemanager.h"

#include <memory>

#include "core/logger.h"
#include "core/stdext/exception.h"

ThingTypeManager g_things;

void ThingTypeManager::init()
{
    m_nullThingType = std::make_shared<ThingType>();
    for (auto& types : m_thingTypes)
        types.assign(1, m_nullThingType);
}

void ThingTypeManager::terminate()
{
    for (auto& types : m_thingTypes)
        types.clear();
    m_nullThingType.reset();
}

ThingTypeManager::ThingTypeList& ThingTypeManager::getThingTypes(ThingCategory category)
{
    if (category >= ThingLastCategory)
        throw stdext::exception("invalid thing type category {}", static_cast<int>(category));
    return m_thingTypes[category];
}

const ThingTypePtr& ThingTypeManager::getThingType(uint16_t id, ThingCategory category)
{
    if (category >= ThingLastCategory || id >= m_thingTypes[category].size()) {
        g_logger.error("Invalid thing type client id {} in category {}", id, static_cast<int>(category));
        return m_nullThingType;
    }
    return m_thingTypes[category][id];
}
