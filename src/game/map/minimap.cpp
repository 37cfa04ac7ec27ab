#include "game/map/minimap.h"

#include <mutex>

Minimap g_minimap;

void Minimap::resizeFloors(size_t count)
{
    std::lock_guard lock(m_lock);
    m_floors.resize(count);
}

void Minimap::clean()
{
    std::lock_guard lock(m_lock);
    for (auto& floor : m_floors)
        floor.clear();
}

size_t Minimap::getFloorCount() const
{
    std::lock_guard lock(m_lock);
    return m_floors.size();
}
