// Creature drawing: the outfit with its mount, addons, colour masks, paperdolls and
// attached effects into the map pool; its light; its name, bars and icons into the
// creature information pool.
#include <algorithm>
#include <cmath>

#include "core/graphicalapplication.h"
#include "game/map/lightview.h"
#include "game/map/map.h"
#include "game/map/framepositioninfo.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
#include "game/things/creature.h"
#include "game/things/localplayer.h"
#include "game/things/paperdoll.h"
#include "game/things/statictext.h"
#include "game/things/thingframe.h"
#include "game/things/thingtypemanager.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/rendercontext.h"
#include "graphics/shadermanager.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "net/outputmessage.h"
#include "ui/uiwidget.h"

namespace {

// Compared with m_type in two opposite ways: draw() keeps showing such a creature at zero health,
// while drawNameAndBars() never shows its information.
constexpr uint8_t DeadDrawnType = 5;
constexpr uint16_t DeadHiddenFromVersion = 1273;
constexpr size_t NpcNameColorFeature = 33;
constexpr size_t NoWalkDisplacementFeature = 116;
constexpr size_t HarmonyFeature = 130;
constexpr uint8_t TypingOpcode = 0x38;

const Color Black(0, 0, 0);
const Color Blue(0, 0, 255);
const Color Purple(128, 0, 128);
const Color Grey(96, 96, 96);
const Color DarkGrey(64, 64, 64);
const Color Orange(255, 152, 84);
const Color Violet(212, 55, 255);
const Color LightBlue(102, 204, 255);

// White doubles as the mark of the normal pass: drawOutfitLayers() treats any other colour as a
// tint laid over the figure already drawn.
bool isWhite(const Color& color)
{
    return color.rgba() == Color::white.rgba();
}

// Returns null for mount 0, for an id past the end of the creature types and for a null type, so
// callers test the pointer instead of the id. The pointer is borrowed from g_things.
const ThingType* mountType(uint16_t mount)
{
    if (mount == 0 || mount >= g_things.getThingTypes(ThingCategoryCreature).size())
        return nullptr;
    const ThingType* type = g_things.getThingTypes(ThingCategoryCreature)[mount].get();
    return type && !type->isNull() ? type : nullptr;
}

// The rectangle moved, unresized, to lie inside the bounds (as far as it fits).
Rect movedInto(Rect rect, const Rect& bounds)
{
    // The right and bottom edges go first so that the left and top edges win when the rectangle is
    // too large. With bounds 0 to 99, a span of 10 to 129 moves to -20 to 99, then to 0 to 119,
    // which keeps its start visible.
    if (rect.right() > bounds.right())
        rect.translate(bounds.right() - rect.right(), 0);
    if (rect.bottom() > bounds.bottom())
        rect.translate(0, bounds.bottom() - rect.bottom());
    if (rect.left() < bounds.left())
        rect.translate(bounds.left() - rect.left(), 0);
    if (rect.top() < bounds.top())
        rect.translate(0, bounds.top() - rect.top());
    return rect;
}

} // namespace

// ---- The outfit ----

void Creature::draw(const Point& dest, bool drawThings, LightView*)
{
    // An invisible player is still drawn; other invisible creatures are not. Light does not depend
    // on this method: it is added by drawLightSource().
    if ((isInvisible() && !isPlayer()) || !getThingType() || !isDrawable())
        return;
    if (m_healthPercent == 0 && m_type != DeadDrawnType && g_game.getClientVersion() >= DeadHiddenFromVersion)
        return;
    if (!drawThings)
        return;

    // The pool's scale is kept because it is changed below for the creature's own size. Both
    // squares use this unchanged value, so they do not grow with the creature.
    const float s = g_drawPools.getScaleFactor();
    const int size = g_gameConfig.getSpriteSize();
    const Point displacement = getDisplacement();
    const uint16_t lineWidth = static_cast<uint16_t>(std::max(1, static_cast<int>(2 * s)));

    if (m_timedSquareVisible) {
        const Point topLeft = dest + Point(static_cast<int>((m_walkOffset.x - displacement.x + 2) * s),
                                           static_cast<int>((m_walkOffset.y - displacement.y + 2) * s));
        // Corners are inclusive, hence the minus one: at scale 1 the square covers 28 pixels,
        // starting 2 pixels in from the corner used by the static square.
        const int extent = static_cast<int>(28 * s) - 1;
        g_drawPools.addBoundingRect(Rect(topLeft, topLeft + Point(extent, extent)), m_timedSquareColor, lineWidth);
    }
    if (m_staticSquareVisible) {
        const Point topLeft = dest + Point(static_cast<int>((m_walkOffset.x - displacement.x) * s),
                                           static_cast<int>((m_walkOffset.y - displacement.y) * s));
        const int extent = static_cast<int>(size * s) - 1;
        g_drawPools.addBoundingRect(Rect(topLeft, topLeft + Point(extent, extent)), m_staticSquareColor, lineWidth);
    }

    Point p = dest + Point(static_cast<int>(m_walkOffset.x * s), static_cast<int>(m_walkOffset.y * s));
    // The creature's own factor is added, not multiplied: a pool scale of 2 and a creature factor
    // of 1.5 give 2.5, not 3.
    const float scale = s + (getScaleFactor() - 1.0f);
    g_drawPools.setScaleFactor(scale);
    if (scale != s) {
        // Grows about its centre.
        p.x -= static_cast<int>(static_cast<int>((size + displacement.x) * 0.5) * (scale - s));
        p.y -= static_cast<int>(static_cast<int>((size + displacement.y) * 0.5) * (scale - s));
    }

    // The white pass draws the complete creature; a mark or highlight then repeats the figure in
    // one colour on top. A mark takes precedence, so at most one tinted pass follows.
    drawOutfitLayers(p, Color::white);
    if (isMarked())
        drawOutfitLayers(p, getPulsingMarkColor());
    else if (isHighlighted())
        drawOutfitLayers(p, getPulsingHighlightColor());

    // Later drawing in this pool relies on the scale it had before the creature.
    g_drawPools.setScaleFactor(s);
}

// Runs once per pass and expects the pool's scale to be the creature's already. A tinted pass
// repeats the same positions and phases, but leaves out attached effects, custom shaders and
// outfit colour masks.
void Creature::drawOutfitLayers(Point point, const Color& color)
{
    const bool tinted = !isWhite(color);
    const float s = g_drawPools.getScaleFactor();
    // Attached effects receive both this resting point and the moved one, so it is saved before
    // the jump, bounce and mount shift the point.
    const Point origin = point;

    // A jump suppresses the bounce; the two offsets are never added together.
    if (isJumping()) {
        point.x -= static_cast<int>(std::lround(s * m_jumpOffset.x));
        point.y -= static_cast<int>(std::lround(s * m_jumpOffset.y));
    } else if (m_bounceHeight != 0 && m_bounceSpeed != 0) {
        // Speed scales the clock: 100 gives one step per millisecond, 200 half a step. The modulo
        // and absolute value below turn the steps into a triangle wave. With height 10, minimum 0
        // and scale 1 the period is 20, and steps 0, 5, 10 and 15 give offsets 0, 5, 10 and 5.
        const int t = static_cast<int>(static_cast<float>(m_bounceTimer.ticksElapsed()) * (100.0f / m_bounceSpeed));
        const int period = static_cast<int>(m_bounceHeight * 2 * s);
        // Tiny scales leave no period: no bounce then.
        if (period > 0) {
            const float height = m_bounceHeight * s;
            const int o = static_cast<int>(height - std::abs(height - static_cast<float>(t % period)) + m_bounceMin * s);
            point -= Point(o, o);
        }
    }

    if (tinted) {
        // This program stays set for every layer of the tinted pass, and is reset at the end under
        // the same condition.
        if (g_renderContext)
            g_drawPools.setShaderProgram(g_renderContext->getDrawReplaceColorProgram());
    } else {
        drawAttachedEffect(origin, point, nullptr, false);
    }

    // A hidden owner loses its outfit, mount and paperdolls, but the attached effects before and
    // after this block are still drawn.
    if (!isOwnerHidden()) {
        const int phase = getCurrentAnimationPhase(false);
        const bool mounted = m_outfit.getMount() != 0;
        // The order of calls sets what covers what: paperdolls that are not on top, then the
        // mount, then the outfit, then the paperdolls on top.
        for (const auto& paperdoll : m_paperdolls)
            paperdoll->draw(point, static_cast<uint16_t>(phase), mounted, false, true, color, nullptr);

        const ThingType* type = getThingType();
        if (m_outfit.getCategory() == ThingCategoryCreature && type) {
            if (const ThingType* mount = mountType(m_outfit.getMount())) {
                // The shift outlasts the mount: with a mount displacement of 10, a creature
                // displacement of 8 and scale 1, the point ends 2 pixels left of its start. The
                // rider, the top paperdolls and the later attached effects all use that point.
                point -= Point(static_cast<int>(mount->getDisplacementX() * s),
                               static_cast<int>(mount->getDisplacementY() * s));
                if (!tinted && m_mountShaderId != 0)
                    if (const auto program = g_shaders.getShaderById(m_mountShaderId))
                        g_drawPools.setShaderProgram(program, true);
                drawThingFrame(*mount, {point, 0, facingPattern(*mount, m_patternX), 0, 0,
                                        getCurrentAnimationPhase(true), color});
                const Point displacement = getDisplacement();
                point += Point(static_cast<int>(displacement.x * s), static_cast<int>(displacement.y * s));
            }

            // The custom shader is left out of a tinted pass, where it would replace the colour
            // program set above.
            const auto program = !tinted && m_shaderId != 0 ? g_shaders.getShaderById(m_shaderId) : nullptr;
            if (program && program->isUseFramebuffer()) {
                const int size = g_gameConfig.getSpriteSize();
                // The buffer is a square of at least two sprites a side: with 32-pixel sprites at
                // scale 1, a 1 by 1 type gets 64 pixels and a 2 by 2 type gets 128.
                const int n = static_cast<int>(std::max(2, type->getWidth() * type->getHeight()) * size * s);
                const int exact = type->isNull() ? 0 : const_cast<ThingType*>(type)->getExactSize();
                // The margin is added to the position inside the buffer and taken off again where
                // the buffer is placed, so the figure lands on the same point as without a buffer.
                // An exact size of 40 in a 64-pixel buffer gives a margin of 12.
                const int o = static_cast<int>((n - exact) * 0.5);
                g_drawPools.bindFrameBuffer(Size(n, n));
                // Set once for all frames, so base, addons and masks go into the buffer under one
                // program; it must be reset after the release or it would reach the paperdolls.
                g_drawPools.setShaderProgram(program);
                drawOutfitFrames(*type, Point(o, o), phase, color, tinted, false);
                const Point at = point - Point(o, o);
                g_drawPools.releaseFrameBuffer(Rect(at, at + Point(n - 1, n - 1)));
                g_drawPools.resetShaderProgram();
            } else {
                drawOutfitFrames(*type, point, phase, color, tinted, program != nullptr);
            }

            for (const auto& paperdoll : m_paperdolls)
                paperdoll->draw(point, static_cast<uint16_t>(phase), mounted, true, true, color, nullptr);
        } else if (type) {
            // An item, effect or missile shown as the creature.
            const bool effect = m_outfit.getCategory() == ThingCategoryEffect;
            const int phases = type->getAnimationPhases();
            // At least one millisecond, because the frame time is a divisor below.
            const int64_t frameTime = std::max<int64_t>(
                1, effect ? g_gameConfig.getInvisibleTicksPerFrame() : g_gameConfig.getItemTicksPerFrame());
            // An effect of four or more phases loops without its first and last ones. With 10
            // phases the cycle is 8, the clock gives 0 to 7, and the frame call below adds one to
            // draw phases 1 to 8.
            const int cycle = effect ? (phases < 4 ? 1 : phases - 2) : phases;
            int itemPhase = 0;
            PhaseAnimation* idle = type->getIdleAnimator();
            // An item with an idle animator follows that animator. Otherwise the clock chooses: 4
            // phases of 500 ms at 1700 ms give phase 3.
            if (m_outfit.getCategory() == ThingCategoryItem && idle)
                itemPhase = idle->getPhase();
            else if (cycle >= 2)
                itemPhase = static_cast<int>(g_clock.millis() % (frameTime * cycle) / frameTime);
            if (!tinted && m_shaderId != 0)
                if (const auto shader = g_shaders.getShaderById(m_shaderId))
                    g_drawPools.setShaderProgram(shader, true);
            const Point displacement = getDisplacement();
            const Point at = point - Point(static_cast<int>(displacement.x * s), static_cast<int>(displacement.y * s));
            drawThingFrame(*type, {at, 0, 0, 0, 0, effect ? std::min(cycle, itemPhase + 1) : itemPhase, color});
        }
    }

    if (tinted) {
        if (g_renderContext)
            g_drawPools.resetShaderProgram();
    } else {
        drawAttachedEffect(origin, point, nullptr, true);
    }
}

// Draws in the pool's current target, which is either the map or the bound frame buffer. The
// caller's shaderPerDraw is true only when a shader exists and needs no buffer.
void Creature::drawOutfitFrames(const ThingType& type, const Point& point, int phase, const Color& color, bool tinted,
                                bool shaderPerDraw)
{
    const int x = facingPattern(type, m_patternX);
    for (int y = 0; y < type.getNumPatternY(); ++y) {
        // Pattern row 0 is the outfit itself and is always drawn; row y needs addon bit y - 1. An
        // addon value of 2 therefore draws rows 0 and 2.
        if (y > 0 && !(m_outfit.getAddons() & (1 << (y - 1))))
            continue;
        if (shaderPerDraw)
            if (const auto program = g_shaders.getShaderById(m_shaderId))
                g_drawPools.setShaderProgram(program, true);
        drawThingFrame(type, {point, 0, x, y, m_patternZ, phase, color});
        // Only the normal pass colours the outfit, since a mask drawn in a tinted pass would bring
        // its own colours back over the tint.
        if (tinted || !m_drawOutfitColor || type.getLayers() <= 1)
            continue;
        // The masks are combined with the base frame just drawn, so they must follow it with the
        // same patterns and phase. The mode goes back to 0 before the next addon's base frame.
        g_drawPools.setCompositionMode(1);
        drawThingFrame(type, {point, 4, x, y, m_patternZ, phase, m_outfit.getHeadColor()});
        drawThingFrame(type, {point, 1, x, y, m_patternZ, phase, m_outfit.getBodyColor()});
        drawThingFrame(type, {point, 2, x, y, m_patternZ, phase, m_outfit.getLegsColor()});
        drawThingFrame(type, {point, 3, x, y, m_patternZ, phase, m_outfit.getFeetColor()});
        g_drawPools.setCompositionMode(0);
    }
}

// Shared by the rider and the mount, each with its own type's animators but the same walking
// phase. A missing type, or a creature that cannot animate, gives phase 0.
uint16_t Creature::getCurrentAnimationPhase(bool mount)
{
    if (!canAnimate())
        return 0;
    const ThingType* type = mount ? mountType(m_outfit.getMount()) : getThingType();
    if (!type)
        return 0;
    if (PhaseAnimation* idle = type->getIdleAnimator()) {
        // Walking frames are stored after the idle ones, and walking phase 0 means standing. With
        // 4 idle frames, walking phase 1 becomes 4, the first frame past idle phases 0 to 3.
        if (m_walkAnimationPhase != 0)
            return static_cast<uint16_t>(m_walkAnimationPhase + idle->getPhaseCount() - 1);
        return idle->getPhase();
    }
    if (type->isAnimateAlways()) {
        const int total = type->getAnimationPhaseTotal();
        if (PhaseAnimation* walking = type->getAnimator()) {
            int phase = walking->getPhase();
            // An animator with fewer phases than the type covers the last ones: with 8 phases in
            // total and 6 in the animator, its phase 0 becomes 2.
            if (walking->getPhaseCount() < total)
                phase += total - walking->getPhaseCount();
            return static_cast<uint16_t>(phase);
        }
        if (total <= 0)
            return 0;
        // Without an animator the whole cycle takes about one second: 8 phases last 125 ms each.
        // The lower limit keeps the divisor above zero for very long animations.
        const int64_t frame = std::max<int64_t>(1, std::lround(1000.0 / total));
        return static_cast<uint16_t>(g_clock.millis() % (total * frame) / frame);
    }
    // Any positive count in m_disableWalkAnimation holds the standing frame.
    return m_disableWalkAnimation > 0 ? 0 : m_walkAnimationPhase;
}

// ---- Light ----

void Creature::drawLightSource(const Point& dest, LightView* lightView)
{
    if (!lightView)
        return;
    const float s = g_drawPools.getScaleFactor();
    const int size = g_gameConfig.getSpriteSize();

    Light light = getLight();
    if (isLocalPlayer() &&
        (g_map.getLight().intensity < 64 || getPosition().z > g_gameConfig.getMapSeaFloor())) {
        // The player always sees a little around itself in the dark.
        if (light.intensity == 0)
            light.intensity = 2;
        else if (light.color == 0 || light.color > 215)
            light.color = 215;
    }
    // Half a sprite is added so that the light spreads from the middle of the square, not from its
    // corner.
    if (light.intensity > 0)
        lightView->addLightSource(dest + Point(static_cast<int>((m_walkOffset.x + size / 2) * s),
                                               static_cast<int>((m_walkOffset.y + size / 2) * s)),
                                  light);

    addAttachedLights(dest + Point(static_cast<int>(m_walkOffset.x * s), static_cast<int>(m_walkOffset.y * s)),
                      lightView);
    const bool mounted = m_outfit.getMount() != 0;
    for (const auto& paperdoll : m_paperdolls) {
        // Each paperdoll gets one call here, with its own onTop value for this direction and mount
        // state, instead of the two calls made for drawing. The false argument asks for light
        // without the picture.
        const bool onTop = paperdoll->getDirectionEntry(m_direction, mounted).onTop;
        paperdoll->draw(dest, 0, mounted, onTop, false, Color::white, lightView);
    }
}

// ---- Name, bars and icons ----

void Creature::drawTexture(const std::shared_ptr<Texture>& texture, int x, int y)
{
    // Callers pass textures unchecked; a null or empty one is skipped here.
    if (texture && texture->getWidth() > 0)
        g_drawPools.addTexturedPos(texture, x, y);
}

// Works out both rectangles in screen pixels first, then draws the bars, then the name, text and
// icons, which hang from the lowest bar. The dest argument is in map pixels, as for draw().
void Creature::drawNameAndBars(const FramePositionInfo& info, const Point& dest, uint32_t flags)
{
    constexpr uint32_t Bars = DrawFlags::DrawHealthBars;
    constexpr uint32_t Names = DrawFlags::DrawNames;
    constexpr uint32_t ManaBar = DrawFlags::DrawManaBar;
    constexpr uint32_t Harmony = DrawFlags::DrawHarmony;

    if (m_type == DeadDrawnType || m_healthPercent == 0 || (isInvisible() && !isPlayer()))
        return;
    // With none of the four flags set, the icons are skipped too, although they have no flag of
    // their own here.
    if (!(flags & (Bars | Names | ManaBar | Harmony)) || !info.isInRange(getPosition()))
        return;

    // Widget mode replaces everything below, even when the creature has no widget.
    if (g_gameConfig.isDrawingInformationByWidget()) {
        if (m_widgetInformation)
            m_widgetInformation->draw(info.rect, DrawPoolType::FOREGROUND);
        return;
    }

    int dx = getDisplacementX();
    int dy = getDisplacementY();
    if (g_game.getFeature(NoWalkDisplacementFeature))
        dx = dy = 0;
    const int elevation = getSmoothedElevation();
    const int jx = static_cast<int>(std::lround(m_jumpOffset.x));
    const int jy = static_cast<int>(std::lround(m_jumpOffset.y));
    const float scale = info.scaleFactor;
    const int ix = m_informationOffset.x;
    const int iy = m_informationOffset.y;
    // The offset is taken in map pixels and only then stretched to the screen. With dest 320, an
    // inner offset of 16 at scale 1, a draw offset of 32, a stretch of 2 and a left edge of 100,
    // the result is 100 + 304 * 2 = 708.
    float x0 = info.rect.left() +
               static_cast<int>((dest.x + static_cast<int>((m_walkOffset.x + ix - elevation - dx - jx + 16) * scale) -
                                 info.drawOffset.x) *
                                info.horizontalStretchFactor);
    float y0 = info.rect.top() +
               static_cast<int>((dest.y + static_cast<int>((m_walkOffset.y + iy - elevation - jy - dy - 2) * scale) -
                                 info.drawOffset.y) *
                                info.verticalStretchFactor);

    Color fill = m_informationColor;
    // Being covered outranks the NPC colour, and both outrank m_informationColor. The name and the
    // health bar share the result.
    if (m_covered)
        fill = Grey;
    else if (isNpc() && m_healthPercent == 100 && g_game.getFeature(NpcNameColorFeature))
        fill = LightBlue;

    const bool crop = g_gameConfig.isAdjustCreatureInformationBasedCropSize();
    const int m = crop ? getExactSize() : 12;
    const float k = g_app.getCreatureInformationScale();
    if (k != 1.0f && k > 0) {
        // Positions are divided because the pool is set to scale k before drawing: at k = 2, 708
        // becomes 354 and is drawn back at 708. Sizes are not divided, so they grow with k.
        x0 /= k;
        y0 /= k;
    }

    const Size nameSize = m_nameText.getTextSize();
    const int w = nameSize.width();
    const int h = nameSize.height();
    // Centres a bar 31 pixels wide, corners included, on x0.
    const int u = static_cast<int>(x0 - 15.5);
    const int barTop = static_cast<int>(y0) - (crop ? m - h : 0);
    Rect bars(Point(u, barTop), Point(u + 30, barTop + 3));
    const int t = static_cast<int>(y0) - m;
    Rect name(static_cast<int>(x0 - w * 0.5), t, w, h);
    // Keeps one empty row between name and bars. With y0 = 100, m = 12 and a text height of 14,
    // the name covers 88 to 101 and the bars would start at 100, so they move to 103 to 106.
    if (bars.top() - name.bottom() < 2)
        bars = Rect(Point(u, t + h + 1), Point(u + 30, t + h + 4));

    // Only at scale 1 are these rectangles in the same units as info.rect, so only then are they
    // kept inside the view.
    if (k == 1.0f) {
        bars = movedInto(bars, info.rect);
        name = movedInto(name, info.rect);
        const int b = isLocalPlayer() ? static_cast<uint8_t>(scale * 2 * static_cast<uint8_t>(scale * 12))
                                      : static_cast<uint8_t>(scale * 12);
        // Name and bars are moved inside separately and could meet at an edge. At the top the bars
        // are set again from the name, at the bottom the name from the bars; the distance at scale
        // 1 is 12 pixels, or 24 for the local player.
        if (name.top() == info.rect.top())
            bars.moveTop(name.top() + b);
        if (bars.bottom() == info.rect.bottom())
            name.moveTop(bars.top() - b);
    }
    m_lastNameRect = name;
    m_lastBarsRect = bars;

    // Into the creature information pool when the map pass records it beside the map.
    struct InformationPool
    {
        // Selected on construction and undone by the destructor when the method ends, which is
        // after the draw order and scale have been restored. The scale read next must therefore
        // come after this object.
        DrawPoolType previous = g_drawPools.selectOpenPool(DrawPoolType::CREATURE_INFORMATION);
        ~InformationPool() { g_drawPools.selectOpenPool(previous); }
    } const informationPool;

    const float poolScale = g_drawPools.getScaleFactor();
    if (k != 1.0f)
        g_drawPools.setScaleFactor(k);

    // The bars, one below the other.
    int lastTop = bars.top();
    const int left = bars.left();
    // Here part is the filled width in pixels out of 29, cut to a whole number: 50 percent health
    // gives 14.5 and fills 14. Each call also moves lastTop, from which the icons are placed.
    const auto bar = [&](const Rect& area, double part, const Color& color) {
        g_drawPools.addFilledRect(area, Black);
        g_drawPools.addFilledRect(
            Rect(Point(left + 1, area.top() + 1), Point(left + static_cast<int>(part), area.bottom() - 1)), color);
        lastTop = area.top();
    };
    const auto below = [&](const Rect& area) { return Rect(Point(area.left(), area.bottom() + 1), area.size()); };
    Rect last = bars;
    bool drewBar = false;
    if ((flags & Bars) && !(isNpc() && g_game.getClientVersion() >= 1100)) {
        bar(bars, m_healthPercent * 0.29, fill);
        drewBar = true;
        // Nested under the health bar, so the mana flag without the health flag draws no mana bar.
        if (isLocalPlayer() && (flags & ManaBar)) {
            const auto& player = static_cast<const LocalPlayer&>(*this);
            const uint8_t vocation = player.getVocation();
            // The test for a nonzero maximum also protects the division below.
            if ((vocation == 3 || vocation == 4 || vocation == 13 || vocation == 14) &&
                player.getMaxManaShield() != 0) {
                last = below(last);
                bar(last, 29.0 * player.getManaShield() / player.getMaxManaShield(), Purple);
            }
            last = below(last);
            // A player without any maximum mana shows a full bar, which avoids dividing by zero.
            const double mana = player.getMaxMana() == 0 ? 29.0 : 29.0 * player.getMana() / player.getMaxMana();
            bar(last, mana, Blue);
        }
    }
    if ((flags & Harmony) && isLocalPlayer() && g_game.getFeature(HarmonyFeature)) {
        const auto& player = static_cast<const LocalPlayer&>(*this);
        const uint8_t vocation = player.getVocation();
        if (vocation == 5 || vocation == 15) {
            // Harmony does not need the health bar; without one it takes that bar's place.
            last = drewBar ? below(last) : last;
            g_drawPools.addFilledRect(last, Black);
            for (int i = 1; i <= 5; ++i) {
                // Five boxes of 5 pixels with 1 between them fill the inside exactly, from left +
                // 1 to left + 29. A harmony of 3 lights the first three.
                const int boxLeft = left + 1 + (i - 1) * 6;
                g_drawPools.addFilledRect(Rect(Point(boxLeft, last.top() + 1), Point(boxLeft + 4, last.bottom() - 1)),
                                          player.getHarmony() >= i ? Orange : DarkGrey);
            }
            // Thirteen pixels starting at 9 leave 9 on either side of the 31-pixel bar.
            const Rect box(Point(left + 9, last.bottom() + 1), Size(13, last.height()));
            g_drawPools.addFilledRect(box, Black);
            g_drawPools.addFilledRect(Rect(Point(box.left() + 1, box.top() + 1), Point(box.right() - 1, box.bottom() - 1)),
                                      player.isSerene() ? Violet : DarkGrey);
            lastTop = box.top();
        }
    }

    // Names and textures lie above every bar.
    if (DrawPool* pool = g_drawPools.getCurrentPool())
        pool->setDrawOrder(DrawOrder::SECOND);

    if (flags & Names) {
        m_nameText.draw(name, fill);
        if (m_text) {
            const Size textSize = m_text->getPreparedText().getTextSize();
            m_text->drawText(Point(static_cast<int>(x0 - textSize.width() * 0.5), static_cast<int>(y0) + 15),
                             Rect(static_cast<int>(x0 - textSize.width() * 0.5), static_cast<int>(y0) + 15,
                                  textSize.width(), textSize.height()));
        }
    }

    // With no bar drawn this is still the top of the place reserved for bars, so the icons keep a
    // position.
    const int f = lastTop;
    if (m_skull != 0)
        drawTexture(m_skullTexture, static_cast<int>(u + 27.5), f + 5);
    if (m_shield != 0 && m_showShieldTexture)
        drawTexture(m_shieldTexture, static_cast<int>(u + 15.5), f + 5);
    if (m_emblem != 0)
        drawTexture(m_emblemTexture, static_cast<int>(u + 27.5), f + 16);
    if (m_type != 255)
        drawTexture(m_typeTexture, static_cast<int>(u + 39.5), f + 16);
    // Takes the same spot as the skull and is drawn after it, so it lies on top when both are
    // present.
    if (m_icon != 0)
        drawTexture(m_iconTexture, static_cast<int>(u + 27.5), f + 5);
    if (g_gameConfig.isDrawTyping() && m_typing) {
        // Loaded at the first typing and then kept by the creature.
        if (!m_typingIconTexture)
            m_typingIconTexture = g_textures.getTexture(g_gameConfig.getTypingIcon());
        drawTexture(m_typingIconTexture, static_cast<int>(x0 + w * 0.5 + 2), t - 4);
    }

    if (g_game.getClientVersion() >= 1281) {
        int j = 0;
        for (const IconTexture& icon : m_iconTextures) {
            // Skipped entries do not advance j, so the drawn icons stay 14 pixels apart without
            // gaps: f + 5, f + 19, f + 33.
            if (!icon.texture || icon.texture->getWidth() == 0)
                continue;
            const Rect at(static_cast<int>(u + 27.5), f + 14 * j + 5, icon.clip.width(), icon.clip.height());
            g_drawPools.addTexturedRect(at, icon.texture, icon.clip, Color::white);
            if (icon.count != 0) {
                // One text object serves all icons, so it must be set before its size is measured.
                // A count of 0 draws the icon without a number.
                m_iconCountText.setText(std::to_string(icon.count));
                const Size countSize = m_iconCountText.getTextSize();
                m_iconCountText.draw(Rect(at.right() + 2, at.top() + (at.height() - countSize.height()) / 2,
                                          countSize.width(), countSize.height()),
                                     Color::white);
            }
            ++j;
        }
    }

    // Both settings belong to the pool and must be put back while it is still selected.
    if (DrawPool* pool = g_drawPools.getCurrentPool())
        pool->setDrawOrder(DrawOrder::FIRST);
    if (k != 1.0f)
        g_drawPools.setScaleFactor(poolScale);
}

// ---- Text, icons, mount shader, typing ----

void Creature::setText(const std::string& text, const Color& color)
{
    // The text object is created on first use and reused afterwards. The text is set only when it
    // differs, but the colour is always updated.
    if (!m_text) {
        m_text = std::make_shared<StaticText>();
        m_text->setBitmapFont(g_gameConfig.getStaticTextFont());
    }
    if (m_text->getText() != text)
        m_text->setText(text);
    m_text->setColor(color);
}

std::string Creature::getText() const
{
    return m_text ? m_text->getText() : std::string();
}

void Creature::setIconsTexture(const std::string& path, const Rect& clip, uint16_t count)
{
    // Adds to the list without looking for duplicates, so each call gives one more icon. The size
    // of clip is also the size drawn.
    m_iconTextures.push_back({g_textures.getTexture(path), clip, count});
}

void Creature::setMountShader(const std::string& name)
{
    // Cleared first, so an empty or unknown name leaves the mount without a shader. Only the id is
    // kept, and it is looked up again at each draw.
    m_mountShaderId = 0;
    if (name.empty())
        return;
    if (const auto program = g_shaders.getShader(name))
        m_mountShaderId = program->getId();
}

void Creature::sendTyping()
{
    const auto& protocol = g_game.getProtocolGame();
    const auto& player = g_game.getLocalPlayer();
    // Does nothing unless the game is online with a living player and a connected protocol. The
    // player is tested for null before isDead() is called.
    if (!g_game.isOnline() || !player || player->isDead() || !protocol || !protocol->isConnected())
        return;
    auto message = std::make_shared<OutputMessage>();
    // The opcode comes first, then one byte holding the creature's current typing state as 1 or 0.
    message->addU8(TypingOpcode);
    message->addU8(m_typing ? 1 : 0);
    protocol->send(message);
}
