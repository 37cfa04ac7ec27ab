/*
 * Turns an item's type, count and map square into the sprite frame to draw, and keeps its count,
 * duration and other state. The sprite patterns are cached: updatePatterns works them out when
 * setCount runs or the position changes, and the drawing methods only read them. Drawing goes from
 * draw through drawFrame to drawThingFrame, with the animation phase taken from the clock. The
 * type is looked up by id at each use, so every user has to cope with a missing one. A duration is
 * a stored number of seconds or, while it runs, an end time on the clock.
 */
#include "game/things/item.h"

#include <algorithm>
#include <array>

#include "core/clock.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/thingframe.h"
#include "game/things/thingtypemanager.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/rendercontext.h"
#include "graphics/shadermanager.h"

namespace {
constexpr size_t FluidColorFeature = 47;
// Up to and including this client version getSubType reports 1 for items that hold no fluid, after
// it 0.
constexpr uint16_t LastSubTypeOneVersion = 862;

// Fluid type -> the sprite's fluid colour.
constexpr std::array<uint8_t, 21> FluidColors = {0, 1, 7, 3, 3, 2, 4, 3, 5, 6, 7, 2, 5, 3, 5, 6, 3, 3, 8, 10, 9};

// Guards the divisors in updatePatterns, where a pattern count of 0 would divide by zero.
int atLeastOne(int count) { return std::max(count, 1); }
} // namespace

uint8_t Item::fluidColor(uint16_t fluid)
{
    return fluid < FluidColors.size() ? FluidColors[fluid] : 0;
}

ItemPtr Item::create(int id)
{
    auto item = std::make_shared<Item>();
    item->setId(static_cast<uint16_t>(id));
    return item;
}

void Item::setId(uint32_t id)
{
    // Id 0 stands for no valid type. The patterns still belong to the former id until
    // updatePatterns runs again.
    const size_t types = g_things.getThingTypes(ThingCategoryItem).size();
    m_clientId = id > 0 && id < types ? static_cast<uint16_t>(id) : 0;
}

ThingType* Item::getThingType() const { return g_things.findItemType(m_clientId); }

void Item::updatePatterns()
{
    // Cleared first, so an early return below leaves 0,0,0 and not the patterns of an earlier
    // count or square.
    m_patternX = m_patternY = m_patternZ = 0;
    const ThingType* type = getThingType();
    if (!type)
        return;
    const int px = atLeastOne(type->getNumPatternX());
    const int py = atLeastOne(type->getNumPatternY());
    const int pz = atLeastOne(type->getNumPatternZ());
    int c = m_countOrSubType;

    // Counts 1 to 4 have a sprite each in row 0; larger ones share row 1, with steps at 10, 25 and
    // 50. A count of 3 gives x 2, y 0 and a count of 30 gives x 2, y 1. Stackables with another
    // layout go on to the cases below.
    if (type->isStackable() && type->getNumPatternX() == 4 && type->getNumPatternY() == 2) {
        if (c <= 0) {
        } else if (c < 5) {
            m_patternX = static_cast<uint8_t>(c - 1);
        } else {
            m_patternY = 1;
            m_patternX = c < 10 ? 0 : c < 25 ? 1 : c < 50 ? 2 : 3;
        }
        return;
    }
    // The tile's hook decides, so the tile has to be found at m_position when this runs. The south
    // hook wins when both are set, and a type with too few patterns keeps 0.
    if (type->isHangable()) {
        const auto& tile = g_map.getTile(m_position);
        if (!tile)
            return;
        if (tile->hasFlag(TileFlag::HookSouth))
            m_patternX = px >= 2 ? 1 : 0;
        else if (tile->hasFlag(TileFlag::HookEast))
            m_patternX = px >= 3 ? 2 : 0;
        return;
    }
    if (type->isSplash() || type->isFluidContainer()) {
        // With the feature, the stored fluid type is first translated: type 6 becomes colour 4,
        // which on a 4 by 2 sheet is x 0, y 1. Without it, the 6 is used directly and gives x 2, y
        // 1.
        if (g_game.getFeature(FluidColorFeature))
            c = fluidColor(static_cast<uint16_t>(c));
        m_patternX = static_cast<uint8_t>((c % 4) % px);
        m_patternY = static_cast<uint8_t>((c / 4) % py);
        return;
    }
    // Other items repeat their patterns across the map: x 101 with 4 patterns gives 1. The
    // unsigned casts keep a negative coordinate from giving a negative remainder.
    m_patternX = static_cast<uint8_t>(static_cast<uint32_t>(m_position.x) % static_cast<uint32_t>(px));
    m_patternY = static_cast<uint8_t>(static_cast<uint32_t>(m_position.y) % static_cast<uint32_t>(py));
    m_patternZ = static_cast<uint8_t>(m_position.z % pz);
}

int Item::getAnimationPhase() const
{
    const ThingType* type = getThingType();
    const int n = type ? static_cast<uint16_t>(type->getAnimationPhases()) : 0;
    if (n <= 1 || !m_animate)
        return 0;
    // The animator belongs to the type, so items of one type that use it share its phase.
    if (PhaseAnimation* idle = type->getIdleAnimator())
        return idle->getPhase();
    // With 4 phases of 100 ms, a clock of 1350 gives 1350 % 400 = 150, so phase 1. The lower bound
    // of 1 keeps the modulus and the division from being by zero.
    const int64_t t = std::max<int64_t>(1, g_gameConfig.getItemTicksPerFrame());
    return static_cast<int>(g_clock.millis() % (n * t) / t);
}

void Item::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    if (!isDrawable(m_color) || isOwnerHidden())
        return;
    const int phase = getAnimationPhase();
    drawFrame(phase, dest, m_color, drawThings, false, lightView);
    Color pulse;
    if (isMarked())
        pulse = getPulsingMarkColor();
    else if (isHighlighted())
        pulse = getPulsingHighlightColor();
    else
        return;
    // The pulse goes over the normal frame in the same phase, so the shapes match; no light view
    // is passed, so the item's light is not added twice.
    drawFrame(phase, dest, pulse, drawThings, true, nullptr);
}

void Item::drawFrame(int phase, const Point& dest, const Color& color, bool drawThings, bool replaceColor,
                     LightView* lightView)
{
    const ThingType* type = getThingType();
    if (!type)
        return;
    DrawPool* pool = g_drawPools.getCurrentType() != DrawPoolType::LAST ? g_drawPools.getCurrentPool() : nullptr;
    const bool inPool = pool != nullptr;
    if (replaceColor) {
        if (inPool && g_renderContext)
            g_drawPools.setShaderProgram(g_renderContext->getDrawReplaceColorProgram(), true);
    } else {
        if (hasAttachments())
            drawAttachedEffect(dest, dest, lightView, false);
        // Set after the first attachments are drawn and cleared before the second ones, so the
        // item's shader is meant for its own frame alone. Id 0 means no shader; valid ids run from
        // 1 to the program count.
        if (inPool && m_shaderId != 0 && m_shaderId <= g_shaders.getProgramCount())
            g_drawPools.setShaderProgram(g_shaders.getShaderById(m_shaderId), true);
    }
    drawThingFrame(*type, {dest, 0, m_patternX, m_patternY, m_patternZ, phase, color, drawThings, lightView});
    if (pool) { // resetShaderProgram on the pool at hand
        DrawPoolState& state = pool->getCurrentState();
        state.shaderProgram = nullptr;
        if (state.uniformCallback)
            state.uniformCallback = nullptr;
    }
    if (!replaceColor && hasAttachments()) {
        drawAttachedEffect(dest, dest, lightView, true);
        if (inPool)
            drawAttachedParticles(dest);
    }
}

void Item::drawLightSource(const Point& dest, LightView* lightView)
{
    const ThingType* type = getThingType();
    if (!lightView || !type)
        return;
    drawThingFrame(*type, {dest, 0, m_patternX, m_patternY, m_patternZ, 0, Color::white, false, lightView});
    addAttachedLights(dest, lightView);
}

// The caller's patterns and phase are ignored in favour of the item's current ones; only the layer
// counts.
int Item::getExactSize(int layer, int, int, int, int) const
{
    return Thing::getExactSize(layer, m_patternX, m_patternY, m_patternZ, getAnimationPhase());
}

void Item::onPositionChange(const Position&, const Position&)
{
    updatePatterns();
}

ItemPtr Item::clone() const
{
    auto item = std::make_shared<Item>();
    // The cast limits this assignment to the LuaObject part. Nothing copies the item as a whole,
    // so a new field of Item needs its own line below.
    static_cast<LuaObject&>(*item) = static_cast<const LuaObject&>(*this);
    item->copyAttachmentsFrom(*this);
    item->copyThingState(*this);
    item->m_countOrSubType = m_countOrSubType;
    item->m_duration = m_duration;
    item->m_endTime = m_endTime;
    item->m_decaying = m_decaying;
    item->m_charges = m_charges;
    item->m_tier = m_tier;
    item->m_color = m_color;
    item->m_tooltip = m_tooltip;
    return item;
}

void Item::setCount(int count)
{
    m_countOrSubType = static_cast<uint16_t>(count);
    updatePatterns();
}

int Item::getCount() const
{
    return isStackable() ? m_countOrSubType : 1;
}

int Item::getSubType() const
{
    const ThingType* type = getThingType();
    if (type && (type->isSplash() || type->isFluidContainer()))
        return m_countOrSubType;
    return g_game.getClientVersion() <= LastSubTypeOneVersion ? 1 : 0;
}

uint32_t Item::getDurationTime() const
{
    if (!m_decaying)
        return m_duration;
    // Rounds down, whereas stopping in setDecaying rounds up: with 1500 ms left this reports 1,
    // and a stop would store 2.
    const int64_t left = m_endTime - g_clock.millis();
    return left > 0 ? static_cast<uint32_t>(left / 1000) : 0;
}

void Item::setDecaying(bool decaying)
{
    // Repeating the current state must change nothing, or a second start would push the end time
    // back by the full duration.
    if (decaying == m_decaying)
        return;
    if (decaying) {
        m_endTime = g_clock.millis() + int64_t{m_duration} * 1000;
    } else {
        const int64_t left = std::max<int64_t>(0, m_endTime - g_clock.millis());
        m_duration = static_cast<uint32_t>((left + 999) / 1000);
    }
    m_decaying = decaying;
}

void Item::setColor(const Color& color)
{
    if (m_color.rgba() != color.rgba())
        m_color = color;
}

// This getter and those below read the type, not the item, and give 0 or an empty list when the id
// has no type.
uint8_t Item::getClothSlot() const
{
    const ThingType* type = getThingType();
    return type ? type->getClothSlot() : 0;
}

uint32_t Item::getWeaponType() const
{
    const ThingType* type = getThingType();
    return type ? type->getWeaponType() : 0;
}

uint32_t Item::getMinimumLevel() const
{
    const ThingType* type = getThingType();
    return type ? type->getMinimumLevel() : 0;
}

uint32_t Item::getImbueSlots() const
{
    const ThingType* type = getThingType();
    return type ? type->getImbueSlots() : 0;
}

std::vector<uint32_t> Item::getRestrictVocation() const
{
    const ThingType* type = getThingType();
    return type ? type->getRestrictVocation() : std::vector<uint32_t>{};
}
