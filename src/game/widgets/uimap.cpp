/*
 * Places the game map inside the widget, decides how many tiles it spans and passes the map, light
 * and text passes to its own map view. The zoom is the visible height in tiles:
 * updateVisibleDimension turns it into the view's size, and updateMapRect fits the map into the
 * padding rectangle. With the aspect ratio kept, the size is settled first and the rectangle
 * follows; otherwise the rectangle comes first and its shape can set the size. m_mapRect is in
 * interface units, while m_scaledMapRect has the HUD scale applied and is what the view draws
 * into.
 */
#include "game/widgets/uimap.h"

#include <algorithm>
#include <cmath>

#include "core/qxmlnode.h"
#include "game/map/lightview.h"
#include "game/map/map.h"
#include "game/session/gameconfig.h"
#include "graphics/drawpoolmanager.h"
#include "platform/mouse.h"
#include "platform/platformwindow.h"
#include "script/luacallouts.h"

namespace {
const Position InvalidPosition(0xFFFF, 0xFFFF, 255);
} // namespace

UIMap::UIMap() : m_mapView(std::make_shared<MapView>())
{
    setDraggable(true);
    // The view starts at 15 x 11 tiles (unless the map's aware range refused that).
    Size visible = m_mapView->getVisibleDimension();
    // A size without area would make the ratio below divide by zero. With 15 x 11 the ratio is
    // about 1.36 and the zoom 11.
    if (visible.width() <= 0 || visible.height() <= 0)
        visible = Size(15, 11);
    m_aspectRatio = static_cast<float>(visible.width()) / static_cast<float>(visible.height());
    m_zoom = static_cast<uint16_t>(visible.height());
    g_map.addView(m_mapView);
}

UIMap::~UIMap()
{
    // Pairs with addView in the constructor, so the map does not go on holding the view of a
    // destroyed widget.
    g_map.removeView(m_mapView);
}

void UIMap::draw(DrawPoolType type)
{
    switch (type) {
    case DrawPoolType::MAP:
    case DrawPoolType::LIGHT:
    case DrawPoolType::FOREGROUND_MAP:
        m_mapView->draw(type, m_scaledMapRect);
        break;
    default:
        break;
    }
}

void UIMap::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    const Rect& r = m_mapRect;
    // The black frame lies one pixel outside the map; updateMapRect leaves that room by taking 2
    // off the padding size.
    g_drawPools.addBoundingRect(Rect(Point(r.left() - 1, r.top() - 1), Point(r.right() + 1, r.bottom() + 1)),
                                Color::black, 1);
    // A transparent hole where the map is: the map pool beneath shows through.
    g_drawPools.addTransparentRect(r);
}

bool UIMap::setZoom(int zoom)
{
    // Values beyond the limits are clamped, not refused: with the default limits 1 becomes 3.
    // Comparing before the cast keeps a large value such as 70000 from wrapping in 16 bits. Unlike
    // zoomIn and zoomOut, this does not call onZoomChange.
    m_zoom = static_cast<uint16_t>(zoom > m_maxZoomOut ? m_maxZoomOut : zoom < m_maxZoomIn ? m_maxZoomIn : zoom);
    updateVisibleDimension();
    return false;
}

bool UIMap::zoomIn()
{
    // Two at a time, because updateVisibleDimension rounds even heights up to odd: going from 11
    // to 10 would still show 11 rows. Next to the limit the step shrinks to one, so with a limit
    // of 3 a zoom of 4 goes to 3, and 3 is refused.
    const int step = m_zoom - 2 >= m_maxZoomIn ? 2 : 1;
    if (m_zoom - step < m_maxZoomIn)
        return false;
    const uint16_t oldZoom = m_zoom;
    m_zoom = static_cast<uint16_t>(m_zoom - step);
    updateVisibleDimension();
    callLuaField("onZoomChange", m_zoom, oldZoom);
    return true;
}

bool UIMap::zoomOut()
{
    // Mirrors zoomIn: with a limit of 513, 511 goes to 513 by two, 512 by one, and 513 is refused.
    const int step = m_zoom + 2 > m_maxZoomOut ? 1 : 2;
    if (m_zoom + step > m_maxZoomOut)
        return false;
    const uint16_t oldZoom = m_zoom;
    m_zoom = static_cast<uint16_t>(m_zoom + step);
    updateVisibleDimension();
    callLuaField("onZoomChange", m_zoom, oldZoom);
    return true;
}

// Takes the ratio from dimension, whose height must not be zero, but leaves m_zoom alone; the next
// zoom change works out a new size from m_zoom and this ratio.
void UIMap::setVisibleDimension(const Size& dimension)
{
    m_mapView->setVisibleDimension(dimension);
    m_aspectRatio = static_cast<float>(dimension.width()) / static_cast<float>(dimension.height());
    if (m_keepAspectRatio)
        updateMapRect();
}

bool UIMap::isDrawingLights() const
{
    return m_mapView->isDrawLightsSet() && m_mapView->getLightView()->isEnabled();
}

void UIMap::setLimitVisibleDimension(bool limit)
{
    m_mapView->setLimitVisibleDimension(limit);
    updateVisibleDimension();
}

void UIMap::setLimitVisibleRange(bool limit)
{
    m_limitVisibleRange = limit;
    updateVisibleDimension();
}

void UIMap::setKeepAspectRatio(bool enable)
{
    m_keepAspectRatio = enable;
    // The ratio is taken from what is visible now, so locking it keeps the shape the view has at
    // that moment.
    if (enable) {
        const Size visible = m_mapView->getVisibleDimension();
        m_aspectRatio = static_cast<float>(visible.width()) / static_cast<float>(visible.height());
    }
    updateMapRect();
}

void UIMap::setDrawViewportEdge(bool enable)
{
    m_mapView->setDrawViewportEdge(enable);
    updateVisibleDimension();
}

void UIMap::updateVisibleDimension()
{
    float ratio = m_aspectRatio;
    // Only an unlimited view that fills the widget follows the rectangle's shape; the other modes
    // use the stored ratio. The validity test also keeps a zero height out of the division.
    if (!m_limitVisibleRange && m_mapRect.isValid() && !m_keepAspectRatio)
        ratio = static_cast<float>(m_mapRect.width()) / static_cast<float>(m_mapRect.height());
    // Both sides are made odd so that one tile is in the middle. A rectangle of 800 x 400 at zoom
    // 11 gives 22, then 23 columns by 11 rows.
    int width = static_cast<int>(m_zoom * ratio);
    if (width % 2 == 0)
        ++width;
    int height = m_zoom;
    if (height % 2 == 0)
        ++height;
    m_mapView->setVisibleDimension(Size(width, height));
    if (m_keepAspectRatio)
        updateMapRect();
}

void UIMap::updateMapRect()
{
    const Rect pr = getPaddingRect();
    const int availableWidth = pr.width() - 2;
    const int availableHeight = pr.height() - 2;
    Size size(availableWidth, availableHeight);
    if (m_keepAspectRatio) {
        const int mapWidth = static_cast<int>(m_zoom * m_aspectRatio);
        const int mapHeight = m_zoom;
        if (mapWidth != 0 && mapHeight != 0) {
            // Fits by height first and by width if that is too wide. For 15 x 11 tiles in 800 x
            // 600, w is 818, so the map becomes 800 x 586.
            const int w = availableHeight * mapWidth / mapHeight;
            size = w <= availableWidth ? Size(w, availableHeight)
                                       : Size(availableWidth, availableWidth * mapHeight / mapWidth);
        }
    }
    // Corners are inclusive, hence the -1 terms. A padding rectangle from 0 to 101 leaves a width
    // of 100, x1 is 50 - 49 = 1 and the right edge 100, one pixel free on both sides.
    const int x1 = (pr.left() + pr.right()) / 2 - (size.width() - 1) / 2;
    const int y1 = (pr.top() + pr.bottom()) / 2 - (size.height() - 1) / 2;
    m_mapRect = Rect(Point(x1, y1), Point(x1 + size.width() - 1, y1 + size.height() - 1));

    const float s = g_window.getHUDScale();
    const int sx = static_cast<int>(static_cast<float>(x1) * s);
    const int sy = static_cast<int>(static_cast<float>(y1) * s);
    m_scaledMapRect = Rect(Point(sx, sy), Point(sx - 1 + static_cast<int>(static_cast<float>(size.width()) * s),
                                                sy - 1 + static_cast<int>(static_cast<float>(size.height()) * s)));
    // updateVisibleDimension calls back here only when the ratio is kept, the opposite condition,
    // so the two cannot recurse endlessly.
    if (!m_keepAspectRatio)
        updateVisibleDimension();
}

Point UIMap::getTilePoint(const Position& pos) const
{
    if (pos.x < 0 || pos.y < 0 || pos.x >= 65535 || pos.y >= 65535 || pos.z > g_gameConfig.getMapMaxZ() ||
        !m_mapView->isInAwareRange(pos))
        return {0, 0};
    const auto& frame = m_mapView->getFrameInfo();
    // Until the view has placed its camera for a frame, no square is on screen.
    if (!frame.camera.isValid())
        return {0, 0};
    const Point& vc = m_mapView->getVirtualCenterOffset();
    const int t = m_mapView->getTileSize();
    // A floor below the camera's is drawn one tile further right and down, a floor above one tile
    // further left and up.
    const int dz = int(pos.z) - int(frame.camera.z);
    const float hud = g_window.getHUDScale();
    // Tiles from the view's corner, times tile size, less the scroll offset, then stretched. Two
    // columns right of the camera with a centre offset of 7 and 32-pixel tiles gives 9 * 32 = 288;
    // with a left edge of 10 and a HUD scale of 2 the result is 149.
    const int a = static_cast<int>(static_cast<float>((dz + vc.x + pos.x - frame.camera.x) * t - frame.drawOffset.x) *
                                   frame.horizontalStretchFactor);
    const int b = static_cast<int>(static_cast<float>((dz + vc.y + pos.y - frame.camera.y) * t - frame.drawOffset.y) *
                                   frame.verticalStretchFactor);
    return {static_cast<int>(static_cast<float>(a + m_scaledMapRect.left()) / hud),
            static_cast<int>(static_cast<float>(b + m_scaledMapRect.top()) / hud)};
}

Rect UIMap::getTileRect(const Position& pos) const
{
    // Repeats getTilePoint's checks because its (0, 0) for a hidden tile looks like a real point;
    // here the caller gets an empty rectangle instead.
    if (pos.x < 0 || pos.y < 0 || pos.x >= 65535 || pos.y >= 65535 || pos.z > g_gameConfig.getMapMaxZ() ||
        !m_mapView->isInAwareRange(pos) || !m_mapView->getFrameInfo().camera.isValid())
        return {};
    const Point p = getTilePoint(pos);
    const auto& frame = m_mapView->getFrameInfo();
    const float t = m_mapView->getTileSize();
    const float hud = g_window.getHUDScale();
    const int w = static_cast<int>(std::lround(t * frame.horizontalStretchFactor / hud));
    const int h = static_cast<int>(std::lround(t * frame.verticalStretchFactor / hud));
    return {p, Point(p.x + std::max(w, 1) - 1, p.y + std::max(h, 1) - 1)};
}

void UIMap::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    updateMapRect();
}

void UIMap::onHoverChange(bool hovered)
{
    UIWidget::onHoverChange(hovered);
    if (!hovered)
        resetCursor();
}

bool UIMap::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    const Position pos = m_mapView->getPosition(mousePos);
    if (pos == InvalidPosition) {
        if (isHovered())
            resetCursor();
        return false;
    }
    // The view hears of a move only when the pointer reaches another tile. Its onMouseMove runs
    // before setMousePosition, so during that call it still holds the previous tile.
    if (isHovered() && pos != m_mapView->getMousePosition()) {
        m_mapView->onMouseMove(pos);
        m_mapView->setMousePosition(pos);
    }
    return UIWidget::onMouseMove(mousePos, mouseMoved);
}

void UIMap::resetCursor()
{
    // Leaves the cursor alone when animations are off or g_mouse reports a changed cursor, so that
    // one is not overridden. A negative id means no "default" cursor to set, and the window's own
    // is restored.
    if (!m_mapView->isCursorAnimations() || g_mouse.isCursorChanged())
        return;
    const int cursor = g_mouse.getCursorId("default");
    if (cursor >= 0)
        g_window.setMouseCursor(cursor);
    else
        g_window.restoreMouseCursor();
}

void UIMap::onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const auto& node : styleNode->allChildren()) {
        if (node && !node->isNull() && node->tag() == "draw-lights")
            setDrawLights(node->value<bool>());
    }
}
