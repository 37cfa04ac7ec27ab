#include "game/things/item.h"

#include "game/things/thingtypemanager.h"

ItemPtr Item::create(int id)
{
    auto item = std::make_shared<Item>();
    item->setId(id);
    return item;
}

void Item::setId(int id)
{
    const size_t types = g_things.getThingTypes(ThingCategoryItem).size();
    m_clientId = id > 0 && static_cast<size_t>(id) < types ? static_cast<uint16_t>(id) : 0;
}
