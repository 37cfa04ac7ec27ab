// The map view between screen and map: which part of the frame buffer a widget
// shows, which square lies under a point, the topmost tile under the mouse, the
// highlighted target and the cursor over the map.
#include <cmath>

#include "game/map/creaturedrawing.h"
#include "game/map/mapview.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/creature.h"
#include "platform/mouse.h"
#include "platform/platformwindow.h"

namespace {
// While these are null the accessors below fall back to the global mouse and window. They are
// plain pointers, so whatever is set here must stay alive until it is replaced or set back to
// null.
Mouse* s_cursorMouse = nullptr;
PlatformWindow* s_cursorWindow = nullptr;

Mouse& cursorMouse() { return s_cursorMouse ? *s_cursorMouse : g_mouse; }
PlatformWindow& cursorWindow() { return s_cursorWindow ? *s_cursorWindow : g_window; }

// Game feature: corpses under the mouse show the quick-loot cursor.
constexpr size_t FeatureQuickLoot = 83;

// Moves p up by the given number of floors (down when negative) along the diagonal that keeps its
// place on the screen: x and y grow by as much as z shrinks, so (100, 100, 7) moved by 2 becomes
// (102, 102, 5). If the result leaves the map, p stays unchanged and false is returned.
bool moveCovered(Position& p, int floors)
{
    const int64_t x = int64_t(p.x) + floors;
    const int64_t y = int64_t(p.y) + floors;
    const int z = int(p.z) - floors;
    if (x < 0 || y < 0 || x > 65535 || y > 65535 || z < 0 || z > g_gameConfig.getMapMaxZ())
        return false;
    p = Position(int32_t(x), int32_t(y), uint8_t(z));
    return true;
}
} // namespace

// Holds only for the camera's own floor. One square is taken off the left and top and two off the
// right and bottom, so a range of left 8 and right 9 accepts 7 squares either way.
bool MapView::isInAwareRange(const Position& pos) const
{
    const Position camera = getCameraPosition();
    const ViewportRange& r = m_frame.awareRange;
    if (pos.z != camera.z)
        return false;
    // The distances are bytes taken as 16-bit unsigned values, as the range is stored.
    const int left = uint16_t(r.left - 1);
    const int top = uint16_t(r.top - 1);
    const int right = uint16_t(r.right - 2);
    const int bottom = uint16_t(r.bottom - 2);
    return camera.x - left <= pos.x && pos.x <= camera.x + right && camera.y - top <= pos.y &&
           pos.y <= camera.y + bottom;
}

// Finds the largest centred part of the visible squares that has the destination's proportions, in
// frame buffer pixels. With 480x352 visible and an 800x400 destination, the width would come to
// 704, so it is held at 480 and the height becomes 240, starting 56 pixels further down.
Rect MapView::calcFramebufferSource(const Size& destSize) const
{
    const int t = m_tileSize;
    // The hidden margin before the first visible square, in whole squares: 18 drawn and 15 visible
    // give 1 here, which leaves 2 on the far side.
    Point offset(int(int((m_drawDimension.width() - m_visibleDimension.width() - 1) * 0.5f) * t),
                 int(int((m_drawDimension.height() - m_visibleDimension.height() - 1) * 0.5f) * t));
    const float k = m_frame.scaleFactor;
    // A followed creature's walk offset takes precedence over the view's own move offset; the two
    // are never added together.
    if (isFollowingCreature()) {
        const PointF walk = creaturedrawing::walkOffset(*m_followingCreature);
        offset.x += int(walk.x * k);
        offset.y += int(walk.y * k);
    } else if (m_moveOffset.x != 0 || m_moveOffset.y != 0) {
        offset.x += int(float(m_moveOffset.x) * k);
        offset.y += int(float(m_moveOffset.y) * k);
    }
    const int vw = int(m_visibleDimension.width() * t);
    const int vh = int(m_visibleDimension.height() * t);
    int sw = vw;
    int sh = vh;
    // An empty destination skips the fitting, which would divide by zero, and gets the whole
    // visible area.
    if (destSize.width() != 0 && destSize.height() != 0) {
        sw = destSize.width() * vh / destSize.height();
        if (sw > vw) {
            // A wider destination keeps the full width and crops the height.
            sw = vw;
            sh = destSize.height() * vw / destSize.width();
        } else {
            sh = vh;
        }
    }
    const int x1 = offset.x + (vw - sw) / 2;
    const int y1 = offset.y + (vh - sh) / 2;
    return Rect::fromCorners(x1, y1, x1 + sw - 1, y1 + sh - 1);
}

// Takes window coordinates, which the display density turns into the pixels that the frame's
// rectangle is measured in. Points outside that rectangle give a default Position.
Position MapView::getPosition(const Point& point) const
{
    const float density = g_window.getDisplayDensity();
    const Point p(int(float(point.x) * density), int(float(point.y) * density));
    const Rect& rect = m_frame.rect;
    if (!rect.isValid() || !rect.contains(p))
        return {};
    return getPosition(p - rect.topLeft(), rect.size());
}

Position MapView::getPosition(const Point& point, const Size& mapSize) const
{
    const Position camera = getCameraPosition();
    if (!camera.isValid() || mapSize.width() <= 0 || mapSize.height() <= 0 || m_tileSize == 0)
        return {};
    const Rect src = calcFramebufferSource(mapSize);
    const float sx = float(src.width()) / float(mapSize.width());
    const float sy = float(src.height()) / float(mapSize.height());
    // Scales the point into the source rectangle, then divides by the square size: with a source
    // 480 wide from 32, a map 960 wide and squares of 32, x = 400 becomes 32 + 200 = 232, which is
    // column 7.
    const int tx = int(float(src.left() + int(float(point.x) * sx)) / float(m_tileSize));
    const int ty = int(float(src.top() + int(float(point.y) * sy)) / float(m_tileSize));
    const Position pos(camera.x + tx - m_virtualCenterOffset.x, camera.y + ty - m_virtualCenterOffset.y, camera.z);
    if ((pos.x < 0 && pos.y < 0) || pos == Position())
        return {};
    return pos;
}

TilePtr MapView::getTopTile(Position pos) const
{
    if (!pos.isValid())
        return nullptr;
    const int range = g_gameConfig.getTileTransparentFloorViewRange();
    // Near the camera the floors above are drawn almost see-through in this mode, so the camera
    // floor's tile is picked directly, even if that is null.
    if (m_floorViewMode == Vel::AlwaysWithTransparencyFloors && pos.z == m_lastCameraPosition.z &&
        std::abs(pos.x - m_lastCameraPosition.x) <= range && std::abs(pos.y - m_lastCameraPosition.y) <= range)
        return g_map.getTile(pos);

    // Starts on the highest visible floor at the square that covers pos, then steps down the same
    // diagonal, so the first hit is the topmost one.
    moveCovered(pos, int(pos.z) - int(m_cachedFirstVisibleFloor));
    for (int z = m_cachedFirstVisibleFloor; z <= m_floorMax; ++z) {
        const TilePtr& tile = g_map.getTile(pos);
        // On the camera's floor any existing tile will do; on other floors it must be clickable,
        // otherwise the search goes on below it.
        if (tile && (pos.z == m_lastCameraPosition.z || tile->isClickable()))
            return tile;
        if (!moveCovered(pos, -1))
            break;
    }
    return nullptr;
}

void MapView::onMouseMove(const Position& mousePos)
{
    destroyHighlightTile();
    updateHighlightTile(mousePos);
    // The highlight has already been updated by now, so it follows the mouse even while a changed
    // cursor is left alone.
    if (cursorMouse().isCursorChanged())
        return;

    // The first rule whose cursor is registered wins.
    auto trySet = [](const char* name) {
        const int id = cursorMouse().getCursorId(name);
        if (id < 0)
            return false;
        cursorWindow().setMouseCursor(id);
        return true;
    };
    bool set = false;
    if (m_cursorAnimations) {
        if (const TilePtr tile = getTopTile(mousePos)) {
            const CreaturePtr creature = tile->getTopCreature();
            const ThingPtr useThing = tile->getTopUseThing();
            if (creature && creature->isMonster())
                set = trySet("attack");
            else if (creature && creature->isNpc())
                set = trySet("talk");
            // Reached also when the attack or talk cursor is not registered, since set is then
            // still false.
            if (!set && useThing && (useThing->isContainer() || useThing->isLyingCorpse()))
                set = trySet(useThing->isLyingCorpse() && g_game.getFeature(FeatureQuickLoot) ? "quicklootcursor"
                                                                                                : "containercursor");
            if (!set && useThing && useThing->isUsable())
                set = trySet("pointinghand");
            if (!set && tile->isWalkable())
                set = trySet("walk");
        }
    }
    // Also the path taken when cursor animations are off or no tile is found.
    if (!set && !trySet("default"))
        cursorWindow().restoreMouseCursor();
}

void MapView::setCursorTargets(Mouse* mouse, PlatformWindow* window)
{
    s_cursorMouse = mouse;
    s_cursorWindow = window;
}

void MapView::updateHighlightTile(const Position& mousePos)
{
    if (!m_drawHighlightTarget)
        return;
    // With shift held, the topmost tile over all visible floors is chosen; otherwise just the tile
    // at the given position. The previous tile must have been unselected first, as onMouseMove
    // does, or it would stay selected.
    m_highlightedTile = m_shiftPressed ? getTopTile(mousePos) : g_map.getTile(mousePos);
    if (m_highlightedTile)
        m_highlightedTile->select(m_shiftPressed ? TileSelectType::NoFilter : TileSelectType::Filtered);
}

void MapView::destroyHighlightTile()
{
    if (m_highlightedTile) {
        m_highlightedTile->unselect();
        m_highlightedTile.reset();
    }
}

void MapView::onShiftChange(bool pressed)
{
    if (m_shiftPressed == pressed)
        return;
    m_shiftPressed = pressed;
    // Replays the last position so that the highlight and cursor switch at once, without waiting
    // for the mouse to move.
    onMouseMove(m_mousePosition);
}
