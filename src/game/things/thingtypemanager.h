#pragma once
// The store of every thing type (g_things): one table per category indexed by
// client id, whose unfilled entries hold one shared null type. Logic thread; the
// draw tasks read the tables while the logic thread waits for them.
#include <array>
#include <cstdint>
#include <vector>

#include "game/things/thingtype.h"

class ThingTypeManager
{
public:
    using ThingTypeList = std::vector<ThingTypePtr>;

    // Creates the null type and gives each table one entry holding it.
    void init();
    // Empties the tables and drops the null type.
    void terminate();

    // The category's table; a category of 4 or more throws.
    ThingTypeList& getThingTypes(ThingCategory category);
    // The type of an id, or the null type (logged) when there is none.
    const ThingTypePtr& getThingType(uint16_t id, ThingCategory category);
    const ThingTypePtr& getNullThingType() const { return m_nullThingType; }

private:
    std::array<ThingTypeList, ThingLastCategory> m_thingTypes;
    ThingTypePtr m_nullThingType;
};

extern ThingTypeManager g_things;
