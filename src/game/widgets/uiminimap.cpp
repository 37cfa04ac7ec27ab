/*
 * Shows the minimap around a camera position at a power-of-two scale, converts between map
 * positions and widget points, and lets children be anchored to map positions. Drawing picks
 * satellite chunks, static minimap chunks or the live minimap, depending on the modes and on what
 * exists for the floor. Position anchors need a UIMapAnchorLayout, which the first foreground draw
 * installs if the present layout allows it; without one the anchoring calls do nothing. When such
 * an anchor is resolved, it asks the minimap for the tile's rectangle, so changes of zoom and
 * camera update the layout before the script is told.
 */
#include "game/widgets/uiminimap.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/qxmlnode.h"
#include "game/map/minimap.h"
#include "game/map/satellitemap.h"
#include "game/session/gameconfig.h"
#include "graphics/drawpoolmanager.h"
#include "script/luavaluecasts_game.h"
#include "script/luacallouts.h"

namespace {
const Position InvalidPosition(0xFFFF, 0xFFFF, 255);
const Rect InvalidRect;
} // namespace

// ---- UIMinimap ----

bool UIMinimap::setZoom(int8_t zoom)
{
    // The current zoom counts as success, without a callback; a value outside the limits is
    // refused, not clamped.
    if (zoom == m_zoom)
        return true;
    if (zoom < m_minZoom || zoom > m_maxZoom)
        return false;
    const int8_t oldZoom = m_zoom;
    m_zoom = zoom;
    // Each zoom step doubles or halves the scale: -2 gives 0.25, 0 gives 1 and 3 gives 8. It must
    // be set before the layout update, since position anchors are computed from it.
    m_scale = 1.0f;
    if (zoom < 0)
        m_scale = 1.0f / std::pow(2.0f, static_cast<float>(-zoom));
    else if (zoom > 0)
        m_scale = std::pow(2.0f, static_cast<float>(zoom));
    if (m_layout)
        m_layout->update();
    onZoomChange(zoom, oldZoom);
    return true;
}

void UIMinimap::setCameraPosition(const Position& position)
{
    // Setting the same position again is silent, so a script that does so from
    // onCameraPositionChange does not loop.
    if (position == m_cameraPosition)
        return;
    const Position oldPosition = m_cameraPosition;
    m_cameraPosition = position;
    if (m_layout)
        m_layout->update();
    onCameraPositionChange(position, oldPosition);
}

bool UIMinimap::floorUp()
{
    // Floor 0 is the topmost and is tested first, because the cast below would turn -1 into 255.
    if (m_cameraPosition.z == 0 || m_cameraPosition.z - 1 > g_gameConfig.getMapMaxZ())
        return false;
    setCameraPosition(Position(m_cameraPosition.x, m_cameraPosition.y, static_cast<uint8_t>(m_cameraPosition.z - 1)));
    return true;
}

bool UIMinimap::floorDown()
{
    if (m_cameraPosition.z + 1 > g_gameConfig.getMapMaxZ())
        return false;
    setCameraPosition(Position(m_cameraPosition.x, m_cameraPosition.y, static_cast<uint8_t>(m_cameraPosition.z + 1)));
    return true;
}

void UIMinimap::onZoomChange(int zoom, int oldZoom)
{
    callLuaField("onZoomChange", zoom, oldZoom);
}

void UIMinimap::onCameraPositionChange(const Position& position, const Position& oldPosition)
{
    callLuaField("onCameraPositionChange", position, oldPosition);
}

Point UIMinimap::getTilePoint(const Position& position) const
{
    return g_minimap.getTilePoint(position, getPaddingRect(), m_cameraPosition, m_scale);
}

Rect UIMinimap::getTileRect(const Position& position) const
{
    const Rect pr = getPaddingRect();
    // Positions on another floor have no rectangle, even when their column and row are in view.
    if (!pr.isValid() || position.z != m_cameraPosition.z)
        return InvalidRect;
    const int s = static_cast<int>(static_cast<float>(g_gameConfig.getSpriteSize()) * m_scale);
    const Point p = g_minimap.getTilePoint(position, pr, m_cameraPosition, m_scale);
    // The rectangle is centred on the tile's point with inclusive corners. With 32-pixel sprites
    // and a scale of 0.25, s is 8 and h is 3, so a point at x 100 gives 97 to 104.
    const int h = (s - 1) / 2;
    return Rect(Point(p.x - h, p.y - h), Point(p.x - h + s - 1, p.y - h + s - 1));
}

// Counts tiles from the widget's top left corner, which lies (tw - 1) / 2 columns and (th - 1) / 2
// rows before the camera. For a width of 200 and a scale of 2, tw is 100 and ox is 0; a point 98
// pixels in gives 49 - 49, the camera's own column.
Position UIMinimap::getTilePosition(const Point& point) const
{
    const Rect pr = getPaddingRect();
    if (!pr.isValid())
        return InvalidPosition;
    const int pw = pr.right() - pr.left() + 1;
    const int ph = pr.bottom() - pr.top() + 1;
    const float k = 1.0f / m_scale;
    // Width truncated, height rounded up, as Minimap::getTilePoint maps them.
    const int tw = static_cast<int>(static_cast<float>(pw) * k);
    const int th = static_cast<int>(std::ceil(static_cast<float>(ph) * k));
    // Half the difference between the whole tiles' pixels and the widget's, which centres the tile
    // area. At scale 4 a height of 102 needs 26 rows or 104 pixels, so oy is 1.
    const int ox = static_cast<int>(static_cast<float>(static_cast<int>(static_cast<float>(tw) * m_scale) - pw) * 0.5f);
    const int oy = static_cast<int>(static_cast<float>(static_cast<int>(static_cast<float>(th) * m_scale) - ph) * 0.5f);
    const int x = m_cameraPosition.x - (tw - 1) / 2 + static_cast<int>(static_cast<float>(point.x - pr.left() + ox) * k);
    const int y = m_cameraPosition.y - (th - 1) / 2 + static_cast<int>(static_cast<float>(point.y - pr.top() + oy) * k);
    return Position(x, y, m_cameraPosition.z);
}

void UIMinimap::anchorPosition(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                               const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
{
    // A layout of another kind (given by a style before the first draw) carries no
    // position anchors.
    if (const auto layout = std::dynamic_pointer_cast<UIMapAnchorLayout>(m_layout))
        layout->addPositionAnchor(anchoredWidget, anchoredEdge, hookedPosition, hookedEdge);
}

// Hooking all four edges gives the widget the tile's size as well as its place, so it grows and
// shrinks with the zoom. centerInPosition hooks just the centres and leaves the size alone.
void UIMinimap::fillPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition)
{
    if (const auto layout = std::dynamic_pointer_cast<UIMapAnchorLayout>(m_layout)) {
        layout->addPositionAnchor(anchoredWidget, Fw::AnchorLeft, hookedPosition, Fw::AnchorLeft);
        layout->addPositionAnchor(anchoredWidget, Fw::AnchorRight, hookedPosition, Fw::AnchorRight);
        layout->addPositionAnchor(anchoredWidget, Fw::AnchorTop, hookedPosition, Fw::AnchorTop);
        layout->addPositionAnchor(anchoredWidget, Fw::AnchorBottom, hookedPosition, Fw::AnchorBottom);
    }
}

void UIMinimap::centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition)
{
    if (const auto layout = std::dynamic_pointer_cast<UIMapAnchorLayout>(m_layout)) {
        layout->addPositionAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, hookedPosition,
                                  Fw::AnchorHorizontalCenter);
        layout->addPositionAnchor(anchoredWidget, Fw::AnchorVerticalCenter, hookedPosition, Fw::AnchorVerticalCenter);
    }
}

void UIMinimap::setSatelliteMode(bool enable)
{
    if (enable == m_satelliteMode)
        return;
    m_satelliteMode = enable;
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

void UIMinimap::setUseStaticMinimap(bool enable)
{
    if (enable == m_useStaticMinimap)
        return;
    m_useStaticMinimap = enable;
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

void UIMinimap::setFloorSeparatorOpacity(float opacity)
{
    // NaN has to be caught first: clamp would pass it through, and as it equals nothing, the test
    // below would ask for a repaint on every call.
    opacity = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    if (opacity == m_floorSeparatorOpacity)
        return;
    m_floorSeparatorOpacity = opacity;
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

void UIMinimap::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    installMapAnchorLayout();

    const Rect pr = getPaddingRect();
    const int floor = m_cameraPosition.z;
    // The satellite view wins over the static minimap, and both give way to the live one on floors
    // for which they have no chunks. The separator opacity matters to the satellite view alone.
    if (m_satelliteMode && g_satelliteMap.hasChunksForView(floor))
        g_satelliteMap.draw(pr, m_cameraPosition, m_scale, m_color, m_floorSeparatorOpacity);
    else if (m_useStaticMinimap && g_satelliteMap.hasMinimapChunksForFloor(floor))
        g_satelliteMap.drawMinimap(pr, m_cameraPosition, m_scale, m_color);
    else
        g_minimap.draw(pr, m_cameraPosition, m_scale, m_color);
}

void UIMinimap::installMapAnchorLayout()
{
    // Makes the call cheap on later frames, once the layout is in place.
    if (std::dynamic_pointer_cast<UIMapAnchorLayout>(m_layout))
        return;
    // Adding a child gives a widget a plain anchor layout; that one is replaced,
    // keeping the children's anchors. Another kind of layout set by a style stays,
    // and then the minimap carries no position anchors.
    const auto old = std::dynamic_pointer_cast<UIAnchorLayout>(m_layout);
    // The cast to UIAnchorLayout also accepts classes derived from it, so the exact type is
    // compared to replace none but the plain layout. Having no layout at all passes too.
    if (m_layout && (!old || typeid(*old) != typeid(UIAnchorLayout)))
        return;
    // Anchors are gathered before setLayout swaps the layout, then handed to the new one child by
    // child.
    std::vector<std::pair<UIWidgetPtr, std::vector<UIAnchor>>> kept;
    if (old) {
        for (const UIWidgetPtr& child : getChildren())
            kept.emplace_back(child, old->getAnchors(child.get()));
    }
    // shared_from_this needs a widget already owned by a shared pointer, so this could not be done
    // in a constructor.
    const auto layout = std::make_shared<UIMapAnchorLayout>(std::static_pointer_cast<UIWidget>(shared_from_this()));
    setLayout(layout);
    for (auto& [child, anchors] : kept) {
        for (UIAnchor& anchor : anchors)
            layout->setAnchor(child, std::move(anchor));
    }
}

void UIMinimap::onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // Tags apply in document order and setZoom checks the limits in force at that moment, so
    // min-zoom and max-zoom belong before a zoom that needs them. Changing a limit does not move
    // the current zoom.
    for (const auto& node : styleNode->allChildren()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "zoom")
            setZoom(static_cast<int8_t>(node->value<int>()));
        else if (tag == "max-zoom")
            m_maxZoom = static_cast<int8_t>(node->value<int>());
        else if (tag == "min-zoom")
            m_minZoom = static_cast<int8_t>(node->value<int>());
    }
}

// ---- UIPositionAnchor ----

UIWidgetPtr UIPositionAnchor::getHookedWidget(const UIWidgetPtr&, const UIWidgetPtr& parent) const
{
    // The hook is the parent itself, so the anchored widget must be a direct child of the minimap.
    return parent;
}

// The point is worked out from the map position when asked for, so it follows camera and zoom. It
// falls back to 0 if the parent is not a minimap or the tile has no rectangle, as on another
// floor.
int UIPositionAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr&) const
{
    const auto minimap = std::dynamic_pointer_cast<UIMinimap>(hookedWidget);
    if (!minimap)
        return 0;
    const Rect rect = minimap->getTileRect(m_hookedPosition);
    if (!rect.isValid())
        return 0;
    switch (m_hookedEdge) {
        case Fw::AnchorTop: return rect.top();
        case Fw::AnchorBottom: return rect.bottom();
        case Fw::AnchorLeft: return rect.left();
        case Fw::AnchorRight: return rect.right();
        // Halving the inclusive span leads back to the tile's point: 97 to 104 gives 97 + 3 = 100,
        // matching the rounding in getTileRect.
        case Fw::AnchorVerticalCenter: return rect.top() + (rect.bottom() - rect.top()) / 2;
        case Fw::AnchorHorizontalCenter: return rect.left() + (rect.right() - rect.left()) / 2;
        default: return 0;
    }
}

// ---- UIMapAnchorLayout ----

void UIMapAnchorLayout::addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                                          const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;
    UIAnchor anchor;
    anchor.anchoredEdge = anchoredEdge;
    anchor.hookedEdge = hookedEdge;
    // The hook stores the map position, not pixels, so the anchor stays valid when the camera
    // moves.
    anchor.hook = std::make_shared<UIPositionAnchor>(hookedPosition, hookedEdge);
    setAnchor(anchoredWidget, std::move(anchor));
}
