#include "game/map/map.h"

#include "game/map/minimap.h"
#include "game/session/gameconfig.h"
#include "platform/platformwindow.h"

Map g_map;

void Map::init()
{
    g_window.addKeyListener([this](const InputEvent& event) { onInputEvent(event); });
    const size_t floors = static_cast<size_t>(g_gameConfig.getMapMaxZ()) + 1;
    m_floors.resize(floors);
    g_minimap.resizeFloors(floors);
    resetAwareRange();
}

void Map::clean()
{
    for (auto& floor : m_floors)
        floor.missiles.clear();
}

void Map::resetAwareRange()
{
    const Size& viewport = g_gameConfig.getMapViewport();
    m_awareRange.left = static_cast<uint8_t>(viewport.width());
    m_awareRange.top = static_cast<uint8_t>(viewport.height());
    m_awareRange.right = static_cast<uint8_t>(viewport.width() + 1);
    m_awareRange.bottom = static_cast<uint8_t>(viewport.height() + 1);
}

void Map::onInputEvent(const InputEvent&) {}
