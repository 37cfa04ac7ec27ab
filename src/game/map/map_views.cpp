// The map's views: the Shift key forwarded to them, and the widgets attached to
// map objects placed over their objects once per frame.
#include <algorithm>
#include <cmath>

#include "core/eventdispatcher.h"
#include "game/map/creaturedrawing.h"
#include "game/map/map.h"
#include "game/map/mapview.h"
#include "game/session/game.h"
#include "game/things/creature.h"
#include "graphics/drawpoolmanager.h"
#include "platform/platformwindow.h"
#include "ui/uiwidget.h"

namespace {
// Game feature: creature displacement is not applied to what hangs over creatures.
constexpr size_t FeatureIgnoreDisplacement = 116;
} // namespace

void Map::onInputEvent(const InputEvent& event)
{
    // Main thread: only the Shift state is read here; the views change on the logic thread.
    const bool shift = (event.keyboardModifiers & Fw::KeyboardShiftModifier) != 0;
    if (shift == m_shiftPressed)
        return;
    m_shiftPressed = shift;
    g_dispatcher.addEvent([this, shift] {
        for (const auto& view : m_mapViews)
            view->onShiftChange(shift);
    });
}

void Map::addView(const std::shared_ptr<MapView>& view)
{
    if (view && std::find(m_mapViews.begin(), m_mapViews.end(), view) == m_mapViews.end())
        m_mapViews.push_back(view);
}

void Map::removeView(const std::shared_ptr<MapView>& view)
{
    std::erase(m_mapViews, view);
}

void Map::updateAttachedWidgets(const std::shared_ptr<MapView>& view)
{
    if (!view || m_attachedWidgets.empty())
        return;
    // Moving a widget runs its scripts, which may detach widgets (and erase entries):
    // the table is not walked while widgets move, and every entry is looked up again
    // before its object is used.
    std::vector<std::pair<std::shared_ptr<UIWidget>, AttachableObject*>> entries(m_attachedWidgets.begin(),
                                                                                 m_attachedWidgets.end());
    const MapView::FramePositionInfo& frame = view->getFrameInfo();
    const int tileSize = view->getTileSize();
    const Point& center = view->getVirtualCenterOffset();
    const Position& camera = frame.camera;
    const float hudScale = g_window.getHUDScale();
    // The scale of the map pool, whose frame the widgets stand over.
    const float scale = frame.scaleFactor;
    bool moved = false;

    for (const auto& [widget, owner] : entries) {
        const auto it = m_attachedWidgets.find(widget);
        if (it == m_attachedWidgets.end() || it->second != owner || !owner)
            continue;
        if (widget->isDestroyed() || !widget->isVisible())
            continue;

        Position pos;
        const Creature* creature = nullptr;
        if (owner->isTile()) {
            pos = static_cast<const Tile*>(owner)->getPosition();
        } else if (owner->isThing()) {
            const auto* thing = dynamic_cast<const Thing*>(owner);
            if (!thing)
                continue;
            pos = thing->getPosition();
            if (thing->isCreature())
                creature = static_cast<const Creature*>(thing);
        } else {
            continue;
        }
        if (pos == Position())
            continue;

        int px = tileSize * (center.x + pos.x - camera.x + int(pos.z) - int(camera.z)) - frame.drawOffset.x;
        int py = tileSize * (center.y + pos.y - camera.y + int(pos.z) - int(camera.z)) - frame.drawOffset.y;
        if (creature) {
            const Point info = creaturedrawing::informationOffset(*creature);
            const int elevation = creaturedrawing::smoothedElevation(*creature);
            const bool ignoreDisplacement = g_game.getFeature(FeatureIgnoreDisplacement);
            const int gx = ignoreDisplacement ? 0 : creature->getDisplacementX();
            const int gy = ignoreDisplacement ? 0 : creature->getDisplacementY();
            const PointF walk = creaturedrawing::walkOffset(*creature);
            // The widget moves with the drawn creature: the walk offset points from
            // the square to where the creature is drawn during a step.
            px += int(float(info.x + 16 - gx - elevation) * scale) + int(std::round(walk.x * scale));
            py += int(float(info.y - 2 - gy - elevation) * scale) + int(std::round(walk.y * scale));
        }

        int x = int(float(px) * frame.horizontalStretchFactor) + widget->getMarginLeft() - widget->getMarginRight() +
                frame.rect.left();
        int y = int(float(py) * frame.verticalStretchFactor) + widget->getMarginTop() - widget->getMarginBottom() +
                frame.rect.top();
        if (hudScale != 1.0f) {
            x = int(float(x) / hudScale);
            y = int(float(y) / hudScale);
        }
        const Rect& rect = widget->getRect();
        if (rect.topLeft() == Point(x, y))
            continue;
        const auto keep = widget; // the widget's scripts may drop the last other reference
        keep->disableUpdateTemporarily();
        Rect movedRect = rect;
        movedRect.moveTo(Point(x, y));
        keep->setRect(movedRect);
        moved = true;
    }
    if (moved)
        g_drawPools.repaint(DrawPoolType::FOREGROUND);
}
