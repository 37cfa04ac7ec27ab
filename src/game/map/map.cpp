#include "game/map/map.h"

#include "game/map/minimap.h"
#include "game/session/gameconfig.h"
#include "platform/platformwindow.h"
#include "ui/uiwidget.h"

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

void Map::addAttachedWidget(const std::shared_ptr<UIWidget>& widget, AttachableObject* owner)
{
    m_attachedWidgets.try_emplace(widget, owner);
}

bool Map::removeAttachedWidget(const std::shared_ptr<UIWidget>& widget)
{
    const auto it = m_attachedWidgets.find(widget);
    if (it == m_attachedWidgets.end())
        return false;
    // Erased first: destroying the widget may call back into the table.
    const std::shared_ptr<UIWidget> removed = it->first;
    m_attachedWidgets.erase(it);
    if (!removed->isDestroyed())
        removed->destroy();
    return true;
}

AttachableObject* Map::getAttachedWidgetOwner(const std::shared_ptr<UIWidget>& widget) const
{
    const auto it = m_attachedWidgets.find(widget);
    return it == m_attachedWidgets.end() ? nullptr : it->second;
}
